#!/usr/bin/env python3
"""Times two builds of the tool side by side on one spectrum, beside `cat`.

For a change that must not cost speed: each round runs `cat`, then every
way of running each build (default, --unscaled) in turn, interleaved, so
that a slow moment of the shared machine hits all of them alike. Before
each run the output is removed and the page cache's dirty pages written out
(a sync, outside the timed span). Prints each one's best and median wall
time, and the median of the per-round ratios of the new build to the old,
the figure that tells a change's cost on a noisy machine; the outputs of the
two builds are compared byte for byte.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np


def timed(command, output):
    if os.path.exists(output):
        os.remove(output)
    subprocess.run(["sync"], check=True)
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, shell=isinstance(command, str))
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old", help="the tool as built before the change")
    parser.add_argument("new", help="the tool as built after it")
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--scratch", default=None)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(dir=args.scratch) as scratch:
        spectrum = os.path.join(scratch, "in.fft")
        rng = np.random.default_rng(1)
        with open(spectrum, "wb") as out:
            for _ in range(args.mib // 64):
                (rng.standard_normal(16 << 20, dtype=np.float32) * 10).tofile(out)
        out_path = os.path.join(scratch, "out.fft")
        ways = {"cat": f"cat {spectrum} > {out_path}"}
        for build in ("old", "new"):
            tool = getattr(args, build)
            ways[f"{build} default"] = [tool, spectrum, out_path]
            ways[f"{build} --unscaled"] = [tool, "--unscaled", spectrum, out_path]
        times = {name: [] for name in ways}
        for _ in range(args.rounds):
            for name, command in ways.items():
                times[name].append(timed(command, out_path))
        for way in ("default", "--unscaled"):
            outputs = []
            for build in ("old", "new"):
                timed(ways[f"{build} {way}"], out_path)
                with open(out_path, "rb") as f:
                    outputs.append(f.read())
            print(f"{way}: outputs {'equal' if outputs[0] == outputs[1] else 'DIFFER'}")
        for name, values in times.items():
            print(f"{name:16} best {min(values):.3f} s  median {statistics.median(values):.3f} s")
        for way in ("default", "--unscaled"):
            ratios = [n / o for n, o in zip(times[f"new {way}"], times[f"old {way}"])]
            print(f"new/old {way}: median ratio {statistics.median(ratios):.3f} "
                  f"(best over best {min(times[f'new {way}']) / min(times[f'old {way}']):.3f})")


if __name__ == "__main__":
    sys.exit(main())
