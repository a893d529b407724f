#!/usr/bin/env python3
"""Times whole runs of rodalume beside `cat` and the numpy way, side by side.

For each spectrum size it generates a file of random words (normal, sigma 10)
in a scratch directory, then runs `cat IN > OUT`, rodalume in several ways
(default, one thread, with a water level, with progress lines, unscaled in
one pass) and
numpy_reciprocal.py in turn, several rounds interleaved so that a slow moment
of the machine hits all of them alike. Every run starts with the page cache
holding the input, the output removed and no dirty pages left over (a sync,
outside the timed span), and with --idle-seconds after that many seconds of
idling, as most runs of a user start: this virtual machine hands idle memory
back to its host, and a large write after a pause is slowest. It prints the
best and the median wall time of each,
their ratios to cat's, each one's median processor time (user and system)
per GiB, and each one's peak memory (max RSS). Processor time means more
than wall time on a loaded machine: a run waiting for a core uses none.

The machine's speed swings two to three times from run to run, so medians
wander; the best run shows what the code costs, the median what a user sees.

On 1 GiB it also times bench/design_floor beside them: the tool's reads and
writes with no arithmetic, the same with the arithmetic but no checks, and
the same work arranged otherwise (a thread that only writes; pass 1 writing
the unscaled words and pass 2 scaling the output in place), so that each
target can be set against what the design and its alternatives reach; and
it prints the processor seconds per GiB of the default and one-pass runs
beside cat's and beside the floor's parts (the reads and writes alone, the
arithmetic added to them, and what the tool spends beyond both).

It also times a spectrum nine tenths of whose terms are zero beside a
gaussian one of the same size, and a sparse spectrum of 2^30 + 2 words; and it
checks that rodalume's output and standard output equal, bit for bit (NaN
payloads aside: the oracle leaves them open, as the tests do), those of the
straightforward in-memory scalar run, with
and without the water level and unscaled, on a gaussian spectrum and on one sprinkled with
zeros, NaNs, infinities and subnormals.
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
WATER_LEVEL = "--water-level=40"


def write_words(path, words_of_step, total_words, seed):
    """Writes total_words float32 words, made 16 Mi words at a time."""
    rng = np.random.default_rng(seed)
    with open(path, "wb") as out:
        step = 16 * MIB
        for start in range(0, total_words, step):
            words_of_step(rng, min(step, total_words - start)).tofile(out)


def gaussian(rng, count):
    return rng.standard_normal(count, dtype=np.float32) * 10


def mostly_zero(rng, count):
    """Nine tenths of the terms zero, the rest gaussian."""
    words = gaussian(rng, count)
    terms = words.reshape(-1, 2)
    terms[rng.random(len(terms)) < 0.9] = 0
    return words


def special(rng, count):
    """Gaussian words with zeros, NaNs (with payloads), infinities and subnormals sprinkled."""
    words = gaussian(rng, count)
    bits = words.view(np.uint32)
    picks = rng.integers(0, 5, count)
    chosen = rng.random(count) < 0.05
    nan_payloads = (0x7f800001 + rng.integers(0, 0x7fffff, count)).astype(np.uint32) | (picks.astype(np.uint32) << 31)
    replacements = [np.zeros(count, np.uint32), nan_payloads, np.full(count, 0x7f800000, np.uint32),
                    np.full(count, 0xff800000, np.uint32), rng.integers(1, 0x7fffff, count).astype(np.uint32)]
    for k, replacement in enumerate(replacements):
        mask = chosen & (picks == k)
        bits[mask] = replacement[mask]
    return words


def timed(argv, idle_seconds=0.0):
    """Runs argv after a sync and idle_seconds of idling; returns (seconds, max RSS in MiB, standard output,
    processor seconds).

    The peak memory comes from GNU time, a small program of its own: measured
    from this process, a child's peak would count the Python interpreter it
    was forked from. The processor time (user and system) is GNU time's own
    and its child's, to the microsecond, from the kernel's account of them.
    """
    os.sync()
    time.sleep(idle_seconds)
    with tempfile.NamedTemporaryFile("r") as usage, tempfile.TemporaryFile() as output:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", usage.name] + argv,
                                 stdout=output, stderr=subprocess.DEVNULL)
        _, status, resources = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            raise subprocess.CalledProcessError(os.waitstatus_to_exitcode(status), argv)
        max_rss_kib = int(usage.read().split()[-1])
        output.seek(0)
        printed = output.read()
    return seconds, max_rss_kib / 1024, printed, resources.ru_utime + resources.ru_stime


def measure(tools, scratch, rounds, idle_seconds=0.0):
    """tools: name -> (source, argv maker). Interleaved rounds; name -> [(s, MiB, out)]."""
    results = {name: [] for name in tools}
    for _ in range(rounds):
        for name, (source, make_argv) in tools.items():
            target = os.path.join(scratch, "out-" + name.replace("/", "-"))
            if os.path.exists(target):
                os.unlink(target)
            results[name].append(timed(make_argv(source, target), idle_seconds))
            os.unlink(target)
    return results


def processor_per_gib(results, size_mib):
    """name -> the median processor seconds (user and system) per GiB of input."""
    return {name: statistics.median(r[3] for r in runs) * 1024 / size_mib for name, runs in results.items()}


def report(label, results, baseline, size_mib):
    best = {name: min(r[0] for r in runs) for name, runs in results.items()}
    median = {name: statistics.median(r[0] for r in runs) for name, runs in results.items()}
    processor = processor_per_gib(results, size_mib)
    print("\n%s" % label)
    print("  %-28s %8s %8s %8s %8s %10s %12s" % ("", "best s", "median s", "best x", "median x", "CPU s/GiB",
                                                "max RSS MiB"))
    for name, runs in results.items():
        print("  %-28s %8.3f %8.3f %8.2f %8.2f %10.3f %12.1f" % (
            name, best[name], median[name], best[name] / best[baseline], median[name] / median[baseline],
            processor[name], max(r[1] for r in runs)))
    print("  (x: against %s; CPU s/GiB: the median of user + system time, per GiB of input)" % baseline)
    return best, median


# The targets for a 1 GiB run, as ratios to cat in the same script: (run,
# "best" or "median", the most it may be).
RATIO_TARGETS = [("rodalume", "best", 1.25), ("rodalume --threads=1", "best", 3.0),
                 ("rodalume --unscaled", "best", 1.1)]
# And in processor seconds (user and system, median) per GiB.
PROCESSOR_TARGETS = [("rodalume", 0.45), ("rodalume --unscaled", 0.38)]
MAX_RSS_TARGET_MIB = 64

# The tool's design with parts left out or arranged otherwise
# (bench/design_floor.cpp), timed beside it on 1 GiB: what its reads and
# writes cost alone, and what other arrangements of the same work give.
DESIGNS = {
    "design: reads+writes x2": [],
    "design: reads+writes x1": ["--passes=1"],
    "design: 2 passes": ["--arithmetic"],
    "design: 1 pass": ["--passes=1", "--arithmetic"],
    "design: writer thread": ["--arithmetic", "--writer-thread"],
    "design: rescale output": ["--rescale"],
    "design: 2 passes, 128 KiB windows": ["--arithmetic", "--window-kib=128"],
    "design: 1 pass, 128 KiB windows": ["--passes=1", "--arithmetic", "--window-kib=128"],
}


def report_processor(results, size_mib):
    """The processor seconds per GiB of the default and one-pass runs beside cat's and the floor's parts.

    The floor's parts come from design_floor in the same rounds: the reads
    and writes alone (two passes or one), the arithmetic the same design
    adds to them, and what the tool spends beyond that design (its checks,
    its report, its start)."""
    processor = processor_per_gib(results, size_mib)
    print("  processor seconds per GiB (medians of the same interleaved rounds):")
    print("    cat: %.3f" % processor["cat"])
    for name, passes, design in (("rodalume", "reads+writes x2", "2 passes"),
                                 ("rodalume --unscaled", "reads+writes x1", "1 pass")):
        floor_io, floor = "design: " + passes, "design: " + design
        if name not in processor or floor not in processor:
            continue
        print("    %-20s %.3f (%.2f x cat) = reads and writes %.3f + arithmetic %.3f + beyond the design %.3f" % (
            name, processor[name], processor[name] / processor["cat"], processor[floor_io],
            processor[floor] - processor[floor_io], processor[name] - processor[floor]))


def report_targets(best, median, results, size_mib):
    """Prints each target beside the figure this script measured for it."""
    print("  targets:")
    for name, which, most in RATIO_TARGETS:
        if name not in best:
            continue
        figures = best if which == "best" else median
        ratio = figures[name] / figures["cat"]
        print("    %-22s %-6s at most %.2f x cat: %.2f, %s" % (name, which, most, ratio,
                                                           "met" if ratio <= most else "MISSED"))
    processor = processor_per_gib(results, size_mib)
    for name, most in PROCESSOR_TARGETS:
        if name in processor:
            print("    %-22s at most %.2f CPU s/GiB: %.3f, %s" % (name, most, processor[name],
                                                                "met" if processor[name] <= most else "MISSED"))
    peak = max(r[1] for name, runs in results.items() if name.startswith("rodalume") for r in runs)
    print("    peak memory of every rodalume run at most %d MiB: %.1f MiB, %s" % (
        MAX_RSS_TARGET_MIB, peak, "met" if peak <= MAX_RSS_TARGET_MIB else "MISSED"))


def same_words(got, expected):
    """Whether two arrays of words (as uint32) agree bit for bit, NaN payloads aside."""
    if got.shape != expected.shape:
        return np.zeros(1, dtype=bool)
    both_nan = np.isnan(got.view(np.float32)) & np.isnan(expected.view(np.float32))
    return (got == expected) | both_nan


def same_as_reference(rodalume, reference, options, source, scratch):
    outputs = []
    for name, argv in (("rodalume", [rodalume] + options), ("reference", [reference] + options)):
        target = os.path.join(scratch, "check-" + name)
        printed = subprocess.run(argv + [source, target], check=True, capture_output=True).stdout
        outputs.append((printed, np.fromfile(target, dtype=np.uint32)))
        os.unlink(target)
    return outputs[0][0] == outputs[1][0] and bool(same_words(outputs[0][1], outputs[1][1]).all())


def check_against_reference(rodalume, reference, scratch, words, options_list):
    all_same = True
    for label, make in (("gaussian", gaussian), ("special values", special)):
        source = os.path.join(scratch, "check.fft")
        write_words(source, make, words, seed=7)
        for options in options_list:
            same = same_as_reference(rodalume, reference, options, source, scratch)
            all_same &= same
            print("  %s spectrum%s: output and standard output equal to the in-memory scalar run, bit for "
                  "bit, NaN payloads aside: %s" % (label, " " + " ".join(options) if options else "", "yes" if same else "NO"))
        os.unlink(source)
    return all_same


def supports(rodalume, option):
    shown = subprocess.run([rodalume, "--help"], capture_output=True, text=True).stdout
    return option.split("=")[0] in shown


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--sizes-mib", type=int, nargs="+", default=[64, 1024])
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--scratch", default=None, help="directory for the generated files")
    parser.add_argument("--no-numpy", action="store_true", help="leave out the numpy runs")
    parser.add_argument("--no-huge", action="store_true", help="skip the sparse 4 GiB run (needs 8 GiB of disk)")
    parser.add_argument("--idle-seconds", type=float, default=0.0,
                        help="idle this long before each timed run, after its sync (3 shows a user's first run)")
    args = parser.parse_args()

    rodalume = os.path.join(args.build_dir, "rodalume")
    reference = os.path.join(args.build_dir, "bench", "rodalume_reference")
    design_floor = os.path.join(args.build_dir, "bench", "design_floor")
    variants = {"rodalume": [], "rodalume --threads=1": ["--threads=1"]}
    water = supports(rodalume, WATER_LEVEL)
    if water:
        variants["rodalume " + WATER_LEVEL] = [WATER_LEVEL]
    if supports(rodalume, "--progress"):
        variants["rodalume --progress"] = ["--progress"]
    unscaled = supports(rodalume, "--unscaled")
    if unscaled:
        variants["rodalume --unscaled"] = ["--unscaled"]
    print("machine: %d cores, %s; load average %.2f %.2f %.2f at the start (the figures mean little above 0.5)"
          % ((os.cpu_count(), platform_cpu()) + os.getloadavg()))
    all_same = True
    with tempfile.TemporaryDirectory(dir=args.scratch, prefix="rodalume-bench.") as scratch:
        all_same &= check_against_reference(rodalume, reference, scratch, 16 * MIB // 4,
                                            [[]] + ([[WATER_LEVEL]] if water else []) +
                                            ([["--unscaled"]] if unscaled else []))
        for size_mib in sorted(args.sizes_mib):
            source = os.path.join(scratch, "in-%d.fft" % size_mib)
            write_words(source, gaussian, size_mib * MIB // 4, seed=size_mib)
            tools = {"cat": (source, lambda src, dst: ["sh", "-c", 'exec cat "$0" > "$1"', src, dst])}
            for name, options in variants.items():
                tools[name] = (source, lambda src, dst, options=options: [rodalume] + options + [src, dst])
            if size_mib == 1024 and os.path.exists(design_floor):
                for name, options in DESIGNS.items():
                    tools[name] = (source, lambda src, dst, options=options: [design_floor] + options + [src, dst])
            if not args.no_numpy:
                tools["numpy"] = (source, lambda src, dst: [sys.executable, os.path.join(HERE, "numpy_reciprocal.py"),
                                                           src, dst])
            idling = ", %g s idle before each run" % args.idle_seconds if args.idle_seconds else ""
            results = measure(tools, scratch, args.rounds, args.idle_seconds)
            best, median = report("%d MiB gaussian spectrum, %d rounds%s" % (size_mib, args.rounds, idling),
                                  results, "cat", size_mib)
            report_processor(results, size_mib)
            if size_mib == 1024:
                report_targets(best, median, results, size_mib)
            if "numpy" in best:
                print("  rodalume is %.1f times as fast as numpy (medians)" % (median["numpy"] / median["rodalume"]))
            if size_mib == max(args.sizes_mib):
                zeros = os.path.join(scratch, "zeros-%d.fft" % size_mib)
                write_words(zeros, mostly_zero, size_mib * MIB // 4, seed=size_mib)
                run = lambda src, dst: [rodalume, src, dst]
                best, median = report("%d MiB: nine tenths zero terms beside gaussian, %d rounds" % (
                    size_mib, args.rounds), measure({"gaussian": (source, run), "nine tenths zero": (zeros, run)},
                                                    scratch, args.rounds), "gaussian", size_mib)
                ratio = median["nine tenths zero"] / median["gaussian"]
                print("  target: nine tenths zero no slower than gaussian (medians): %.2f, %s" % (
                    ratio, "met" if ratio <= 1.0 else "MISSED"))
                os.unlink(zeros)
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
    same = same_words(np.asarray(got[samples]), np.asarray(expected[samples]))
    print("  output length %s; %d sampled words (NaN payloads aside) and standard output equal to the "
          "in-memory run: %s" % ("right" if length_ok else "WRONG", len(samples),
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
