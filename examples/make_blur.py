#!/usr/bin/env python3
"""Writes blur.fft: the spectrum of a short blur filter, as rodalume reads it.

The filter is a normalised Gaussian of 64 samples, centred on sample 0
(wrapped), so its spectrum is real and positive. The file holds its real
transform in packed layout as little-endian single-precision words: the
zero-frequency and Nyquist terms first, then each complex term, real part
first. Only the standard library is used, so the example needs no numpy.
"""
import cmath
import math
import struct
import sys

N = 64
WIDTH = 1.5


def blur_filter():
    taps = [math.exp(-0.5 * (min(n, N - n) / WIDTH) ** 2) for n in range(N)]
    total = sum(taps)
    return [t / total for t in taps]


def packed_real_fft(signal):
    n = len(signal)
    spectrum = [sum(x * cmath.exp(-2j * math.pi * k * t / n) for t, x in enumerate(signal))
                for k in range(n // 2 + 1)]
    words = [spectrum[0].real, spectrum[n // 2].real]
    for term in spectrum[1:n // 2]:
        words += [term.real, term.imag]
    return words


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "blur.fft"
    words = packed_real_fft(blur_filter())
    with open(path, "wb") as out:
        out.write(struct.pack("<%df" % len(words), *words))


if __name__ == "__main__":
    main()
