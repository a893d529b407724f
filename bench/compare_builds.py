#!/usr/bin/env python3
"""Whole runs of two builds of the tool side by side: the default run and
--unscaled on one gaussian input, interleaved round by round with `cat`
(cat, before, after, cat, before, after, ...), each after a sync with the
output removed, so that a slow moment of the machine hits all alike; prints
each one's median and best wall time and processor time (user and system),
the processor seconds per GiB, and the ratios of the medians, between the
builds and to cat's. For a
change whose cost is a few percent of a run: on a loaded machine the wall
time swings far more than that, the processor time much less.

    python3 bench/compare_builds.py --before OLD/rodalume --after build/rodalume

With --kernels, it times the two builds' kernel benchmarks instead
(OLD/bench/kernel_bench beside build/bench/kernel_bench, found beside each
tool), interleaved round by round, and prints each kernel's median ns/term
in both and their ratio.
"""

import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time

import whole_run


def timed(argv):
    """Runs argv after a sync; returns (wall seconds, processor seconds, standard output).

    The processor time is the child's own user and system time, to the
    microsecond (GNU time rounds it to 10 ms)."""
    os.sync()
    with tempfile.TemporaryFile() as printed:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=printed, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        assert os.waitstatus_to_exitcode(status) == 0, "%s failed" % argv[0]
        printed.seek(0)
        return wall, usage.ru_utime + usage.ru_stime, printed.read()


# The kernel benchmarks compared with --kernels: the ordinary terms and the
# sparse ones, on each vector kernel.
KERNEL_FILTER = "reciprocal/(gaussian|nine_tenths_zero)/(avx512|avx2)$"


def kernel_figures(kernel_bench):
    """One run of a kernel benchmark: name -> ns/term."""
    printed = subprocess.run([kernel_bench, "--benchmark_filter=" + KERNEL_FILTER, "--benchmark_format=json"],
                             check=True, capture_output=True, text=True).stdout
    return {b["name"]: b["ns_per_term"] * 1e9 for b in json.loads(printed)["benchmarks"]}


def compare_kernels(args):
    benches = {name: os.path.join(os.path.dirname(os.path.abspath(tool)), "bench", "kernel_bench")
               for name, tool in (("before", args.before), ("after", args.after))}
    print(whole_run.platform_cpu())
    print("load average at the start: %.2f" % os.getloadavg()[0])
    runs = {"before": [], "after": []}
    for _ in range(args.rounds):
        for name, bench in benches.items():
            runs[name].append(kernel_figures(bench))
    print("%-40s %14s %14s %8s" % ("ns/term, median of %d" % args.rounds, "before", "after", "after/before"))
    for kernel in runs["after"][0]:
        medians = [statistics.median(run[kernel] for run in runs[name]) for name in ("before", "after")]
        print("%-40s %14.3f %14.3f %8.3f" % (kernel, medians[0], medians[1], medians[1] / medians[0]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", required=True, help="the tool built before the change")
    parser.add_argument("--after", required=True, help="the tool built with it")
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--scratch", default=None, help="directory for the generated input")
    parser.add_argument("--kernels", action="store_true", help="compare the builds' kernel benchmarks instead")
    args = parser.parse_args()
    if args.kernels:
        compare_kernels(args)
        return

    with tempfile.TemporaryDirectory(dir=args.scratch) as scratch:
        source = os.path.join(scratch, "in.fft")
        whole_run.write_words(source, whole_run.gaussian, args.size_mib * whole_run.MIB // 4, seed=1)
        print(whole_run.platform_cpu())
        print("load average at the start: %.2f" % os.getloadavg()[0])
        for options in ([], ["--unscaled"]):
            label = " ".join(options) or "default"
            results = {"cat": [], "before": [], "after": []}
            target = os.path.join(scratch, "out.fft")
            argvs = {"cat": ["sh", "-c", 'exec cat "$0" > "$1"', source, target],
                     "before": [args.before] + options + [source, target],
                     "after": [args.after] + options + [source, target]}
            for _ in range(args.rounds):
                for name, argv in argvs.items():
                    results[name].append(timed(argv))
                    os.unlink(target)
            # Both builds must print the same lines (the bits are the tests' to check).
            assert results["before"][0][2] == results["after"][0][2], "the two builds print different lines"
            medians = {}
            for name, runs in results.items():
                wall = [run[0] for run in runs]
                processor = [run[1] for run in runs]
                medians[name] = (statistics.median(wall), statistics.median(processor))
                print("%-10s %-6s wall: median %.3f s, best %.3f s; processor: median %.3f s, best %.3f s "
                      "(%.3f s/GiB); median / cat's: wall %.2f, processor %.2f" %
                      (label, name, medians[name][0], min(wall), medians[name][1], min(processor),
                       medians[name][1] * 1024 / args.size_mib, medians[name][0] / medians["cat"][0],
                       medians[name][1] / medians["cat"][1]))
            print("%-10s after / before, medians: wall %.3f, processor %.3f" %
                  (label, medians["after"][0] / medians["before"][0], medians["after"][1] / medians["before"][1]))

if __name__ == "__main__":
    main()
