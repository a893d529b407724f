#!/usr/bin/env python3
"""Whole runs of two builds of the tool side by side: the default run and
--unscaled on one gaussian input, interleaved round by round (before, after,
before, after, ...), each after a sync, so that a slow moment of the machine
hits both alike; prints each one's median and best wall time and processor
time (user and system), and the ratios of the medians. For a
change whose cost is a few percent of a run: on a loaded machine the wall
time swings far more than that, the processor time much less.

    python3 bench/compare_builds.py --before OLD/rodalume --after build/rodalume
"""

import argparse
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", required=True, help="the tool built before the change")
    parser.add_argument("--after", required=True, help="the tool built with it")
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--scratch", default=None, help="directory for the generated input")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(dir=args.scratch) as scratch:
        source = os.path.join(scratch, "in.fft")
        whole_run.write_words(source, whole_run.gaussian, args.size_mib * whole_run.MIB // 4, seed=1)
        print(whole_run.platform_cpu())
        print("load average at the start: %.2f" % os.getloadavg()[0])
        for options in ([], ["--unscaled"]):
            label = " ".join(options) or "default"
            results = {"before": [], "after": []}
            target = os.path.join(scratch, "out.fft")
            for _ in range(args.rounds):
                for name, binary in (("before", args.before), ("after", args.after)):
                    results[name].append(timed([binary] + options + [source, target]))
                    os.unlink(target)
            # Both builds must print the same lines (the bits are the tests' to check).
            assert results["before"][0][2] == results["after"][0][2], "the two builds print different lines"
            medians = {}
            for name, runs in results.items():
                wall = [run[0] for run in runs]
                processor = [run[1] for run in runs]
                medians[name] = (statistics.median(wall), statistics.median(processor))
                print("%-10s %-6s wall: median %.3f s, best %.3f s; processor: median %.3f s, best %.3f s" %
                      (label, name, medians[name][0], min(wall), medians[name][1], min(processor)))
            print("%-10s after / before, medians: wall %.3f, processor %.3f" %
                  (label, medians["after"][0] / medians["before"][0], medians["after"][1] / medians["before"][1]))

if __name__ == "__main__":
    main()
