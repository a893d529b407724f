#!/usr/bin/python3
"""One large spectrum file, and many small ones, inverted on a dask cluster.

One file larger than any worker should hold: rodalume.dask.invert_file cuts
it into word ranges at even offsets; each worker reads its own range from
the input and scans it, fingerprinting each chunk under the run's key, the
scans are merged in a tree, the client makes one plan, and each worker reads
its range again, checks it against its fingerprints, applies the plan,
writes its words at their offset into a temporary file beside the output and
returns what it counted; the counts, merged in a tree, make the run's
Result, and the file is renamed over the output once they cover the
spectrum once and the input is checked unchanged. Only the key, scans,
fingerprints, plans and counts travel.

    /usr/bin/python3 examples/dask_invert.py [--scheduler ADDRESS] [--water-level DB] INPUT OUTPUT

Many files that each fit one process: client.map runs rodalume.invert_file
(the tool's whole safe file run) on the workers, one file per task.

Without INPUT and OUTPUT it writes spectra to a temporary folder (--folder,
which on a real cluster must be storage every worker sees under the same
path) and checks that both ways give rodalume.invert_file's words bit for
bit, and the large way its peak, factor and warnings' causes: the large way
for 2, 4 and --words words, each cut into 1 chunk and --chunks chunks (the
small ones also into more chunks than terms), in both byte orders; the many
files against rodalume.invert. --check exits with status 1 unless every word
and figure matches.

--scheduler ADDRESS connects to a running cluster; without it a
distributed.LocalCluster of --workers processes is started. Needs Debian's
python3-dask and python3-distributed, and the rodalume module: the installed
package, or PYTHONPATH=build/python after make test.
"""
import argparse
import contextlib
import os
import sys
import tempfile
import time
import warnings

import numpy as np
from distributed import Client, LocalCluster

import rodalume
import rodalume.dask


@contextlib.contextmanager
def connected(args):
    if args.scheduler:
        with Client(args.scheduler) as client:
            yield client
    else:
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=":0") as cluster, Client(cluster) as client:
            yield client


def same_bits(left_path, right_path):
    with open(left_path, "rb") as left, open(right_path, "rb") as right:
        return left.read() == right.read()


def spectrum(words, rng):
    values = rng.normal(size=words).astype(np.float32)
    values[rng.integers(0, words, size=min(8, words))] = 0.0
    return values


def figures(result):
    """What a Result of the large way must share with invert_file's: peak and factor as bits, warnings' causes."""
    return np.float32([result.peak, result.factor]).tobytes(), [w.cause for w in result.warnings]


def check_large_way(client, folder, args, rng):
    """rodalume.dask.invert_file against rodalume.invert_file on the same files; True when every word and
    figure matches."""
    same = True
    other_order = "big" if sys.byteorder == "little" else "little"
    input_path, expected_path, output_path = (os.path.join(folder, name)
                                              for name in ("large.fft", "expected.fft", "large-inverse.fft"))
    for words in sorted({2, 4, args.words}):
        for byte_order in ("native", other_order):
            rodalume.write(input_path, spectrum(words, rng), byte_order=byte_order)
            expected = rodalume.invert_file(input_path, expected_path, water_level=args.water_level,
                                            byte_order=byte_order)
            # More chunks than terms leaves some ranges empty; a few tasks each, so only for small files.
            more_than_terms = [words // 2 + 3] if words <= 64 else []
            for chunks in sorted({1, args.chunks, *more_than_terms}):
                result = rodalume.dask.invert_file(client, input_path, output_path, water_level=args.water_level,
                                                   byte_order=byte_order, chunks=chunks)
                if not same_bits(output_path, expected_path):
                    print("dask_invert.py: %d words (%s) in %d chunks: WORDS DIFFER" % (words, byte_order, chunks))
                    same = False
                if figures(result) != figures(expected):
                    print("dask_invert.py: %d words (%s) in %d chunks: RESULT DIFFERS: %r, not %r"
                          % (words, byte_order, chunks, figures(result), figures(expected)))
                    same = False
    return same


def invert_one_file(paths, water_level):
    """Runs on a worker: one file's whole run. The Result stays there; its figures come back."""
    input_path, output_path = paths
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", rodalume.RodalumeWarning)  # the zeros put in on purpose
        result = rodalume.invert_file(input_path, output_path, water_level=water_level)
    return result.peak, result.factor


def check_many_files(client, folder, count, water_level, rng):
    """Writes count small spectrum files, inverts them with client.map; True when every output is as expected."""
    spectra, paths = [], []
    for i in range(count):
        # Sizes differ, so that each file is a spectrum of its own.
        words = spectrum(2 * int(rng.integers(1, 5000)), rng)
        input_path = os.path.join(folder, "spectrum-%d.fft" % i)
        rodalume.write(input_path, words)
        spectra.append(words)
        paths.append((input_path, os.path.join(folder, "inverse-%d.fft" % i)))
    figures = client.gather(client.map(invert_one_file, paths, water_level=water_level))
    same = True
    for words, (_, output_path), (peak, factor) in zip(spectra, paths, figures):
        expected, result = rodalume.invert(words, water_level=water_level)
        same &= np.array_equal(rodalume.read(output_path).view(np.uint32), expected.view(np.uint32))
        same &= np.array_equal(np.float32([peak, factor]).view(np.uint32),
                               np.float32([result.peak, result.factor]).view(np.uint32))
    return same


def check(client, args):
    rng = np.random.default_rng(2026)
    with tempfile.TemporaryDirectory(prefix="dask_invert.", dir=args.folder) as folder, \
            warnings.catch_warnings():
        warnings.simplefilter("ignore", rodalume.RodalumeWarning)  # the zeros put in on purpose
        started = time.monotonic()
        large_same = check_large_way(client, folder, args, rng)
        large_done = time.monotonic()
        files_same = check_many_files(client, folder, args.files, args.water_level, rng)
        files_done = time.monotonic()
    verdict = {True: "the same words and results as a single run", False: "WORDS OR RESULTS DIFFER"}
    print("dask_invert.py: files of 2, 4 and %d words in 1 and %d chunks, each worker reading and writing its own "
          "ranges: %s (in %.2f s)" % (args.words, args.chunks, verdict[large_same], large_done - started))
    print("dask_invert.py: %d spectrum files through client.map over rodalume.invert_file: %s (in %.2f s)"
          % (args.files, verdict[files_same], files_done - large_done))
    return large_same and files_same


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("input", nargs="?", help="the spectrum file to invert")
    parser.add_argument("output", nargs="?", help="the file to write its reciprocal to")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running cluster's scheduler (default: start a "
                        "LocalCluster)")
    parser.add_argument("--workers", type=int, default=2, help="the LocalCluster's worker processes (default 2)")
    parser.add_argument("--chunks", type=int, help="word ranges the file is cut into, one task each (default: one "
                        "per worker thread; 13 for the check)")
    parser.add_argument("--water-level", type=float, help="decibels, as the tool's --water-level")
    parser.add_argument("--byte-order", default="native", choices=("native", "big", "little"),
                        help="of the files' words (default native)")
    parser.add_argument("--sync", action="store_true", help="flush the output to stable storage before ending")
    parser.add_argument("--words", type=int, default=1 << 20, help="check: the large file's words (default 2^20)")
    parser.add_argument("--files", type=int, default=8, help="check: files inverted with client.map (default 8)")
    parser.add_argument("--folder", help="check: where its files go, seen by every worker (default: a temporary "
                        "folder)")
    parser.add_argument("--check", action="store_true", help="exit 1 unless every word matches")
    args = parser.parse_args()
    if (args.input is None) != (args.output is None):
        parser.error("give both INPUT and OUTPUT, or neither")

    with connected(args) as client:
        if args.input is None:
            args.chunks = args.chunks or 13
            same = check(client, args)
            return 1 if args.check and not same else 0
        started = time.monotonic()
        try:
            result = rodalume.dask.invert_file(client, args.input, args.output, water_level=args.water_level,
                                               byte_order=args.byte_order, sync=args.sync, chunks=args.chunks)
        except OSError as error:
            print("dask_invert.py: %s" % error, file=sys.stderr)
            return 1
        print("dask_invert.py: %s: %d words inverted to %s in %.2f s (peak %g, factor %g, %d warnings)"
              % (args.input, os.path.getsize(args.output) // 4, args.output, time.monotonic() - started,
                 result.peak, result.factor, len(result.warnings)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
