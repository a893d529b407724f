#!/usr/bin/python3
"""A spectrum held as a chunked dask.array, and many spectrum files, inverted on a cluster of worker processes.

The spectrum's chunks live on the workers of a distributed.LocalCluster. Each
chunk is scanned where it lives (map_blocks of rodalume.scan at the chunk's
word offset); the scans, a few bytes each, are merged in a tree of pairs;
one plan is made from the merged scan; and each chunk is inverted where it
lives (map_blocks of rodalume.apply). Chunks may be of any even sizes: the
words are exactly those rodalume.invert gives for the whole spectrum in one
process, which the script checks bit for bit.

Many separate spectrum files each fit one process: client.map runs
rodalume.invert_file (the tool's whole safe file run) on the workers, one
file per task, and only the run's figures come back. The script writes a
handful of small spectrum files to a temporary folder, inverts them so, and
checks each output file bit for bit against rodalume.invert of its words.

    /usr/bin/python3 examples/dask_invert.py [--words N] [--workers N] [--water-level DB] [--files N] [--check]

--check exits with status 1 unless every word matches. Needs Debian's
python3-dask and python3-distributed, and the rodalume module: the installed
package, or PYTHONPATH=build/python after make test.

On a real cluster, give distributed.Client the scheduler's address instead
of a LocalCluster; nothing else changes, as scans and plans pickle to plain
bytes (between machines of the same byte order); the many files must then
be on storage every worker sees under the same paths. On one machine,
xargs -P and the tool do the many files as well, with no cluster to start.
"""
import argparse
import os
import sys
import tempfile
import time

import dask
import dask.array as da
import numpy as np
from distributed import Client, LocalCluster

import rodalume


def words_of(block):
    """The block as the module takes it: chunks a worker received may not be aligned."""
    return np.require(block, np.float32, "CA")


def block_offset(block_info):
    """The word offset of the block map_blocks passes (its first input's location)."""
    return block_info[0]["array-location"][0][0]


def scan_block(block, block_info=None):
    """The scan of one chunk, as a one-element object array: map_blocks deals in arrays."""
    scans = np.empty(1, dtype=object)
    scans[0] = rodalume.scan(words_of(block), block_offset(block_info))
    return scans


def apply_block(block, plan, block_info=None):
    return rodalume.apply(plan, words_of(block), block_offset(block_info))


def merge_pair(left, right):
    return left.merge(right)


def merged_scan(words):
    """Scans every chunk where it lives, and merges the scans in a tree of pairs."""
    per_chunk = ((1,) * words.numblocks[0],)
    scans = words.map_blocks(scan_block, dtype=object, chunks=per_chunk).to_delayed().ravel().tolist()
    scans = [dask.delayed(lambda one: one[0])(scan) for scan in scans]
    while len(scans) > 1:
        pairs = [dask.delayed(merge_pair)(scans[i], scans[i + 1]) for i in range(0, len(scans) - 1, 2)]
        scans = pairs + scans[len(scans) - len(scans) % 2:]
    return scans[0].compute()


def even_chunks(words, count, rng):
    """count chunks of random even sizes (some may be empty) that add up to words."""
    cuts = np.sort(rng.integers(0, words // 2 + 1, size=count - 1)) * 2
    return tuple(np.diff([0, *cuts.tolist(), words]).tolist())


def invert_one_file(paths, water_level):
    """Runs on a worker: one file's whole run. The Result stays there; its figures come back."""
    input_path, output_path = paths
    result = rodalume.invert_file(input_path, output_path, water_level=water_level)
    return result.peak, result.factor


def invert_many_files(client, count, water_level, rng):
    """Writes count small spectrum files, inverts them with client.map; True when every output is as expected."""
    with tempfile.TemporaryDirectory(prefix="dask_invert.") as folder:
        spectra, paths = [], []
        for i in range(count):
            # Sizes differ, so that each file is a spectrum of its own.
            spectrum = rng.normal(size=2 * int(rng.integers(1, 5000))).astype(np.float32)
            input_path = os.path.join(folder, "spectrum-%d.fft" % i)
            rodalume.write(input_path, spectrum)
            spectra.append(spectrum)
            paths.append((input_path, os.path.join(folder, "inverse-%d.fft" % i)))
        figures = client.gather(client.map(invert_one_file, paths, water_level=water_level))
        same = True
        for spectrum, (_, output_path), (peak, factor) in zip(spectra, paths, figures):
            expected, result = rodalume.invert(spectrum, water_level=water_level)
            same &= np.array_equal(rodalume.read(output_path).view(np.uint32), expected.view(np.uint32))
            same &= np.array_equal(np.float32([peak, factor]).view(np.uint32),
                                   np.float32([result.peak, result.factor]).view(np.uint32))
        return same


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--words", type=int, default=1 << 20, help="words in the spectrum (even; default 2^20)")
    parser.add_argument("--chunks", type=int, default=13, help="chunks it is held in (default 13)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes (default 2)")
    parser.add_argument("--water-level", type=float, default=40.0, help="decibels (default 40)")
    parser.add_argument("--files", type=int, default=8, help="spectrum files inverted with client.map (default 8)")
    parser.add_argument("--check", action="store_true", help="exit 1 unless every word matches rodalume.invert")
    args = parser.parse_args()

    rng = np.random.default_rng(2026)
    spectrum = rng.normal(size=args.words).astype(np.float32)
    spectrum[rng.integers(0, args.words, size=8)] = 0.0

    started = time.monotonic()
    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        # The spectrum lives on the workers: scatter its chunks there first.
        words = da.from_array(spectrum, chunks=(even_chunks(args.words, args.chunks, rng),))
        words = client.persist(words)
        ready = time.monotonic()
        plan = rodalume.plan(merged_scan(words), water_level=args.water_level)
        inverse = words.map_blocks(apply_block, plan, dtype=np.float32).compute()
        done = time.monotonic()
        files_same = invert_many_files(client, args.files, args.water_level, rng)
        files_done = time.monotonic()

    expected, result = rodalume.invert(spectrum, water_level=args.water_level)
    same = np.array_equal(inverse.view(np.uint32), expected.view(np.uint32))
    print("dask_invert.py: %d words in %d chunks on %d workers: %s (cluster up in %.1f s, inverted in %.2f s; "
          "peak %g, factor %g)" % (args.words, args.chunks, args.workers,
                                   "the same words as rodalume.invert" if same else "WORDS DIFFER",
                                   ready - started, done - ready, plan.peak, plan.factor))
    print("dask_invert.py: %d spectrum files through client.map over rodalume.invert_file: %s (in %.2f s)"
          % (args.files, "the same words as rodalume.invert" if files_same else "WORDS DIFFER", files_done - done))
    if args.check and not (same and files_same):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
