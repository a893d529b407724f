#!/usr/bin/python3
"""Times rodalume.invert on 2^27 terms beside the numpy way and the tool's file run, side by side.

Each round runs, interleaved so that a slow moment of the machine hits all
alike: rodalume.invert into a new array; rodalume.invert into an array
already touched (out=); the numpy way (complex64 1/z, the peak of the
magnitudes, one scaling); `cat` of the spectrum file; and the tool's file
run on it (input in the page cache, output removed and a sync before each).
The in-memory runs each go in a process of their own, which makes the
spectrum, then times the call alone and measures the memory it added at its
peak beyond the spectrum itself: an output array is 1 GiB here, so rodalume
should add that and nothing more. The file run's compute alone is its time
less cat's. It prints the best and median of each, the ratios the module
aims at (at least 5 times as fast as numpy; within 1.1 times the file run's
compute alone), and checks once that rodalume.invert gives the tool's words.

    /usr/bin/python3 bench/python_invert.py [--build-dir DIR] [--rounds N] [--log2-terms N]

PYTHONPATH must reach the module (make bench sets it to BUILD/python).
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

IN_MEMORY = ["rodalume.invert", "rodalume.invert out=", "numpy"]


def spectrum(words):
    """Gaussian words, sigma 10, the same in every process."""
    return np.random.default_rng(27).standard_normal(words, dtype=np.float32) * np.float32(10)


def numpy_invert(words):
    """The numpy way, as a user writes it: 1/x for the real words, 1/z for the terms, peak, scale."""
    out = np.empty_like(words)
    with np.errstate(all="ignore"):
        out[:2] = np.float32(1.0) / words[:2]
        terms = np.float32(1.0) / words[2:].view(np.complex64)
        out[2:] = terms.view(np.float32)
        peak = max(abs(out[0]), abs(out[1]), np.abs(terms).max(initial=0.0))
        out *= np.float32(1.0) / peak
    return out


def resident_mib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def run_one(mode, words):
    """In a process of its own: times one call; prints seconds and the MiB it added at its peak."""
    import rodalume

    spectrum_words = spectrum(words)
    out = np.empty_like(spectrum_words) if mode == "rodalume.invert out=" else None
    if out is not None:
        out.fill(0)
    before = resident_mib()
    # ru_maxrss is the peak so far; the spectrum made above set it at least to `before`.
    start = time.perf_counter()
    if mode == "numpy":
        result = numpy_invert(spectrum_words)
    else:
        result, _ = rodalume.invert(spectrum_words, out=out)
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    assert result.size == words
    print("%.6f %.1f" % (seconds, max(0.0, peak - before)))


def in_process(mode, words):
    printed = subprocess.run([sys.executable, __file__, "--one", mode, "--words", str(words)], check=True,
                             capture_output=True, text=True).stdout.split()
    return float(printed[0]), float(printed[1])


def timed_command(argv, target):
    if os.path.exists(target):
        os.unlink(target)
    os.sync()
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    os.unlink(target)
    return seconds, float("nan")


def platform_cpu():
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown CPU"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--log2-terms", type=int, default=27)
    parser.add_argument("--scratch", default=None, help="directory for the spectrum file")
    parser.add_argument("--one", choices=IN_MEMORY, help=argparse.SUPPRESS)
    parser.add_argument("--words", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        run_one(args.one, args.words)
        return 0

    import rodalume

    words = 2 << args.log2_terms
    tool = os.path.join(args.build_dir, "rodalume")
    print("machine: %d cores, %s; %d terms (%d MiB of words), %d rounds"
          % (os.cpu_count(), platform_cpu(), words // 2, words * 4 >> 20, args.rounds))
    results = {name: [] for name in IN_MEMORY + ["cat", "file run"]}
    with tempfile.TemporaryDirectory(dir=args.scratch, prefix="rodalume-python-bench.") as scratch:
        source = os.path.join(scratch, "in.fft")
        target = os.path.join(scratch, "out.fft")
        spectrum(words).tofile(source)
        for _ in range(args.rounds):
            for mode in IN_MEMORY:
                results[mode].append(in_process(mode, words))
            results["cat"].append(timed_command(["sh", "-c", 'exec cat "$0" > "$1"', source, target], target))
            results["file run"].append(timed_command([tool, source, target], target))

        subprocess.run([tool, source, target], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        same = np.array_equal(rodalume.invert(np.fromfile(source, dtype=np.float32))[0].view(np.uint32),
                              np.fromfile(target, dtype=np.uint32))

    best = {name: min(r[0] for r in runs) for name, runs in results.items()}
    median = {name: statistics.median(r[0] for r in runs) for name, runs in results.items()}
    print("  %-22s %8s %8s %22s" % ("", "best s", "median s", "peak MiB beyond input"))
    for name, runs in results.items():
        added = max(r[1] for r in runs)
        print("  %-22s %8.3f %8.3f %22s" % (name, best[name], median[name],
                                            "-" if added != added else "%.0f" % added))
    compute = {key: values["file run"] - values["cat"] for key, values in (("best", best), ("median", median))}
    print("  file run's compute alone (file run less cat): best %.3f s, median %.3f s" % (compute["best"],
                                                                                         compute["median"]))
    for key, values in (("best", best), ("median", median)):
        print("  %s: rodalume.invert %.1f times as fast as numpy; %.2f times the file run's compute alone "
              "(%.2f with out=)" % (key, values["numpy"] / values["rodalume.invert"],
                                    values["rodalume.invert"] / compute[key],
                                    values["rodalume.invert out="] / compute[key]))
    print("  rodalume.invert gives the tool's words, bit for bit: %s" % ("yes" if same else "NO"))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
