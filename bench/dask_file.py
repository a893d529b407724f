#!/usr/bin/python3
"""Times one spectrum file inverted on a dask cluster beside rodalume.invert_file, with each process's peak memory.

Each round runs, interleaved so that a slow moment of the machine hits all
alike, each in a process of its own with a LocalCluster of its own:
rodalume.invert_file in that process (one thread per core); the cluster
recipe, rodalume.dask.invert_file, whose workers read and write their own
word ranges; and the old recipe the module replaced, which reads the file in
the client, scatters it as a dask.array, scans, plans and applies chunk by
chunk and gathers the whole output back to write it (--no-old leaves it out).
The input is in the page cache; each output is removed before a run. It
prints the best and median wall time (the cluster already started), the
median of each round's ratio to invert_file's, and medians of the peak
resident memory of the client and of the workers, each beside the same
process's peak before the run; and checks every output bit for bit against
invert_file's.

    /usr/bin/python3 bench/dask_file.py [--log2-words 28] [--workers 2] [--rounds 3] [--scratch DIR]

PYTHONPATH must reach the module (BUILD/python); needs python3-dask and
python3-distributed.
"""
import argparse
import filecmp
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

METHODS = ["rodalume.invert_file", "rodalume.dask.invert_file", "old recipe"]


def peak_mib():
    """This process's peak resident memory so far."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def old_recipe(client, source, target, chunks):
    """The recipe before rodalume.dask: the whole spectrum through the client, both ways."""
    import dask
    import dask.array as da
    import rodalume

    def scan_block(block, block_info=None):
        scans = np.empty(1, dtype=object)
        scans[0] = rodalume.scan(np.require(block, np.float32, "CA"), block_info[0]["array-location"][0][0])
        return scans

    def apply_block(block, plan, block_info=None):
        return rodalume.apply(plan, np.require(block, np.float32, "CA"), block_info[0]["array-location"][0][0])

    spectrum = rodalume.read(source)
    even_chunk = 2 * -(-spectrum.size // (2 * chunks))
    words = client.persist(da.from_array(spectrum, chunks=(even_chunk,)))
    scans = words.map_blocks(scan_block, dtype=object, chunks=((1,) * words.numblocks[0],)).to_delayed().ravel()
    scans = [dask.delayed(lambda one: one[0])(scan) for scan in scans.tolist()]
    while len(scans) > 1:
        pairs = [dask.delayed(lambda a, b: a.merge(b))(scans[i], scans[i + 1]) for i in range(0, len(scans) - 1, 2)]
        scans = pairs + scans[len(scans) - len(scans) % 2:]
    plan = rodalume.plan(scans[0].compute())
    rodalume.write(target, words.map_blocks(apply_block, plan, dtype=np.float32).compute())


def run_one(method, source, target, workers):
    """In a process of its own: one run; prints its seconds and peaks as JSON."""
    from distributed import Client, LocalCluster

    import rodalume
    import rodalume.dask

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        # A first task would import the module on each worker: a cost of the cluster's start, not of the run.
        client.run(lambda: __import__("rodalume.dask"))
        workers_before = sorted(client.run(peak_mib).values())
        client_before = peak_mib()
        start = time.perf_counter()
        if method == "rodalume.invert_file":
            rodalume.invert_file(source, target)
        elif method == "rodalume.dask.invert_file":
            rodalume.dask.invert_file(client, source, target)
        else:
            old_recipe(client, source, target, 13)
        seconds = time.perf_counter() - start
        print(json.dumps({"seconds": seconds, "client": [client_before, peak_mib()],
                          "workers": [workers_before, sorted(client.run(peak_mib).values())]}))


def platform_cpu():
    """The model name, CPU family and model: the name alone says little on a virtual machine."""
    fields = {}
    with open("/proc/cpuinfo") as info:
        for line in info:
            key, _, value = line.partition(":")
            fields.setdefault(key.strip(), value.strip())
    return "%s (CPU family %s, model %s)" % (fields.get("model name", "unknown CPU"), fields.get("cpu family", "?"),
                                            fields.get("model", "?"))


def write_spectrum(path, words):
    """Gaussian words, made and written 2^24 at a time so that this process stays small."""
    rng = np.random.default_rng(28)
    with open(path, "wb") as f:
        for start in range(0, words, 1 << 24):
            rng.standard_normal(min(1 << 24, words - start), dtype=np.float32).tofile(f)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log2-words", type=int, default=28)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--no-old", action="store_true", help="leave the old recipe out")
    parser.add_argument("--scratch", default=None, help="directory for the spectrum files")
    parser.add_argument("--one", choices=METHODS, help=argparse.SUPPRESS)
    parser.add_argument("files", nargs="*", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        run_one(args.one, args.files[0], args.files[1], args.workers)
        return 0

    import rodalume

    methods = METHODS[:2] if args.no_old else METHODS
    words = 1 << args.log2_words
    print("machine: %d cores, %s; %d words (%d MiB), %d workers of 1 thread, %d rounds"
          % (os.cpu_count(), platform_cpu(), words, words * 4 >> 20, args.workers, args.rounds))
    runs = {method: [] for method in methods}
    same = True
    with tempfile.TemporaryDirectory(dir=args.scratch, prefix="rodalume-dask-bench.") as scratch:
        source, expected, target = (os.path.join(scratch, name) for name in ("in.fft", "expected.fft", "out.fft"))
        write_spectrum(source, words)
        rodalume.invert_file(source, expected)
        for _ in range(args.rounds):
            for method in methods:
                os.sync()
                run = subprocess.run([sys.executable, __file__, "--one", method, "--workers", str(args.workers),
                                      source, target], capture_output=True, text=True)
                if run.returncode != 0:
                    sys.exit("dask_file.py: %s failed:\n%s" % (method, run.stderr))
                runs[method].append(json.loads(run.stdout.splitlines()[-1]))
                same &= filecmp.cmp(target, expected, shallow=False)
                os.unlink(target)

    def median(method, pick):
        return statistics.median(pick(run) for run in runs[method])

    print("  %-26s %8s %8s %26s %32s" % ("", "best s", "median s", "client peak MiB (before)",
                                        "each worker's peak MiB (before)"))
    for method in methods:
        client = "%.0f (%.0f)" % (median(method, lambda r: r["client"][1]), median(method, lambda r: r["client"][0]))
        workers = ", ".join("%.0f (%.0f)" % (median(method, lambda r: r["workers"][1][i]),
                                             median(method, lambda r: r["workers"][0][i]))
                            for i in range(args.workers))
        print("  %-26s %8.3f %8.3f %26s %32s" % (method, min(r["seconds"] for r in runs[method]),
                                                median(method, lambda r: r["seconds"]), client, workers))
    for method in methods[1:]:
        # Each round's ratio, as the rounds interleave: a slow moment of the machine hits both alike.
        ratios = sorted(a["seconds"] / b["seconds"] for a, b in zip(runs[method], runs[methods[0]]))
        print("  %s: %.2f times invert_file's time (median of the rounds' ratios; %.2f to %.2f)"
              % (method, statistics.median(ratios), ratios[0], ratios[-1]))
    print("  every output bit for bit invert_file's: %s" % ("yes" if same else "NO"))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
