#!/usr/bin/env python3
"""The numpy way to do rodalume's job, timed beside it by whole_run.py:
read the words, take 1/x and 1/z, find the peak, scale, write.
Usage: numpy_reciprocal.py IN OUT [norm]"""
import sys

import numpy as np


def main():
    source, target = sys.argv[1], sys.argv[2]
    norm = np.float32(sys.argv[3]) if len(sys.argv) > 3 else np.float32(1.0)
    words = np.fromfile(source, dtype=np.float32)
    out = np.empty_like(words)
    with np.errstate(all="ignore"):
        out[:2] = np.float32(1.0) / words[:2]
        terms = np.float32(1.0) / words[2:].view(np.complex64)
        out[2:] = terms.view(np.float32)
        magnitudes = np.abs(terms)
        peak = max(abs(out[0]), magnitudes.max(initial=0.0))
        print("%f %f" % (1.0, peak))
        norm = np.float32(norm / peak)
        print("Norm = %f" % norm)
        out *= norm
    out.tofile(target)


if __name__ == "__main__":
    main()
