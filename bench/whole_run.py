#!/usr/bin/env python3
"""Times whole runs of rodalume beside `cat` and the numpy way, side by side.

For each spectrum size it generates a file of random words in a scratch
directory, then runs `cat IN > OUT`, `rodalume IN OUT` and numpy_reciprocal.py
in turn, several rounds interleaved so that a slow moment of the machine hits
all three alike. Every run starts with the page cache holding the input and
no dirty pages left over (a sync, outside the timed span). It prints median
wall times, the ratios to cat and to numpy, and each one's peak memory (max
RSS). On the smallest size it also checks that rodalume's output and standard
output equal those of the straightforward in-memory run, byte for byte.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1 << 20


def generate(path, size_bytes, seed):
    rng = np.random.default_rng(seed)
    words = size_bytes // 4
    with open(path, "wb") as out:
        step = 16 * MIB
        for start in range(0, words, step):
            count = min(step, words - start)
            (rng.standard_normal(count, dtype=np.float32) * 10).tofile(out)


def timed(argv):
    """Runs argv; returns (seconds, max RSS in MiB, standard output).

    The peak memory comes from GNU time, a small program of its own: measured
    from this process, a child's peak would count the Python interpreter it
    was forked from.
    """
    os.sync()
    with tempfile.NamedTemporaryFile("r") as usage:
        start = time.perf_counter()
        printed = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", usage.name] + argv,
                                 check=True, stdout=subprocess.PIPE).stdout
        seconds = time.perf_counter() - start
        max_rss_kib = int(usage.read().split()[-1])
    return seconds, max_rss_kib / 1024, printed


def measure(tools, source, scratch, rounds):
    results = {name: [] for name in tools}
    for _ in range(rounds):
        for name, make_argv in tools.items():
            target = os.path.join(scratch, "out-" + name)
            if os.path.exists(target):
                os.unlink(target)
            results[name].append(timed(make_argv(source, target)))
            os.unlink(target)
    return results


def report(label, results):
    medians = {name: statistics.median(r[0] for r in runs) for name, runs in results.items()}
    print("\n%s" % label)
    print("  %-10s %10s %10s %12s" % ("", "median s", "x cat", "max RSS MiB"))
    for name, runs in results.items():
        print("  %-10s %10.3f %10.2f %12.1f" % (name, medians[name], medians[name] / medians["cat"],
                                                 max(r[1] for r in runs)))
    if "numpy" in medians:
        print("  rodalume is %.2f times as fast as numpy" % (medians["numpy"] / medians["rodalume"]))


def check_against_reference(rodalume, reference, source, scratch):
    outputs = []
    for name, binary in (("rodalume", rodalume), ("reference", reference)):
        target = os.path.join(scratch, "check-" + name)
        printed = subprocess.run([binary, source, target], check=True, capture_output=True).stdout
        with open(target, "rb") as out:
            outputs.append((printed, out.read()))
        os.unlink(target)
    same = outputs[0] == outputs[1]
    print("  output and standard output equal to the in-memory scalar run: %s" % ("yes" if same else "NO"))
    return same


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--sizes-mib", type=int, nargs="+", default=[64, 1024])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--scratch", default=None, help="directory for the generated files")
    parser.add_argument("--no-huge", action="store_true", help="skip the sparse 4 GiB run (needs 8 GiB of disk)")
    args = parser.parse_args()

    rodalume = os.path.join(args.build_dir, "rodalume")
    reference = os.path.join(args.build_dir, "bench", "rodalume_reference")
    tools = {
        "cat": lambda src, dst: ["sh", "-c", 'exec cat "$0" > "$1"', src, dst],
        "rodalume": lambda src, dst: [rodalume, src, dst],
        "numpy": lambda src, dst: [sys.executable, os.path.join(HERE, "numpy_reciprocal.py"), src, dst],
    }
    print("machine: %d cores, %s" % (os.cpu_count(), platform_cpu()))
    all_same = True
    with tempfile.TemporaryDirectory(dir=args.scratch, prefix="rodalume-bench.") as scratch:
        for size_mib in sorted(args.sizes_mib):
            source = os.path.join(scratch, "in-%d.fft" % size_mib)
            generate(source, size_mib * MIB, seed=size_mib)
            report("%d MiB spectrum, %d rounds" % (size_mib, args.rounds),
                   measure(tools, source, scratch, args.rounds))
            if size_mib == min(args.sizes_mib):
                all_same &= check_against_reference(rodalume, reference, source, scratch)
            os.unlink(source)
        if not args.no_huge:
            all_same &= huge_sparse_run(rodalume, reference, scratch)
    return 0 if all_same else 1


def huge_sparse_run(rodalume, reference, scratch):
    """2^30 + 2 words (4 GiB), mostly a hole: words past the 32-bit count.

    Blocks of random words stand at spread offsets (the rest reads as zeros,
    each a zero term), so the sample below checks real arithmetic as well.
    Returns whether the output matched the in-memory run's at every sample.
    """
    words = (1 << 30) + 2
    source = os.path.join(scratch, "huge.fft")
    rng = np.random.default_rng(30)
    block = 1 << 16
    offsets = [k * (words // 64) // block * block for k in range(64)] + [words - block]
    with open(source, "wb") as out:
        out.truncate(words * 4)
        for offset in offsets:
            out.seek(offset * 4)
            (rng.standard_normal(block, dtype=np.float32) * 10).tofile(out)
    target = os.path.join(scratch, "huge-out.fft")
    seconds, max_rss, printed = timed([rodalume, source, target])
    print("\n%d words (4 GiB, sparse): rodalume %.1f s, max RSS %.1f MiB" % (words, seconds, max_rss))
    length_ok = os.path.getsize(target) == words * 4
    expected_path = os.path.join(scratch, "huge-reference.fft")
    expected_printed = subprocess.run([reference, source, expected_path], check=True,
                                      capture_output=True).stdout
    got = np.memmap(target, dtype=np.uint32, mode="r")
    expected = np.memmap(expected_path, dtype=np.uint32, mode="r")
    samples = np.concatenate([rng.integers(0, words, 100000)] +
                             [np.arange(o, o + block) for o in offsets[::8]])
    nan = lambda w: (w & 0x7f800000 == 0x7f800000) & (w & 0x007fffff != 0)
    same = (got[samples] == expected[samples]) | (nan(got[samples]) & nan(expected[samples]))
    print("  output length %s; %d sampled words and standard output equal to the in-memory run: %s"
          % ("right" if length_ok else "WRONG", len(samples),
             "yes" if same.all() and printed == expected_printed else "NO"))
    del got, expected
    for path in (source, target, expected_path):
        os.unlink(path)
    return length_ok and bool(same.all()) and printed == expected_printed


def platform_cpu():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


if __name__ == "__main__":
    sys.exit(main())
