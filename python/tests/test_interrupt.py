"""Ctrl-C stops every long call soon, with KeyboardInterrupt, the old output left as it was and no
temporary file left; an exception from invert_file's progress callable stops it the same way."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import rodalume
from conftest import bits
from test_invert import SPECTRA

# The library stops at its next progress tick, at most a tenth of a second after the module asked,
# or as the phase ends. A behaviour bound with margin for a loaded machine, not a speed figure: the
# calls below would otherwise run on for a second or more (whole runs take seconds), and before the
# module stopped them they ran to their end first.
STOPPED_WITHIN = 0.5

# Each call, in a subprocess, on hundreds of MiB: subnormal words, which take the scalar code, keep
# the arithmetic slow; the write's zeros are pages no one touched, which cost no memory.
SETUP = textwrap.dedent("""
    import signal, sys, time, warnings
    import numpy as np
    import rodalume
    warnings.simplefilter("ignore")

    def from_a_handler(signum, frame):
        raise TimeoutError("from a handler")

    signal.signal(signal.SIGTERM, from_a_handler)
    directory = sys.argv[1]
    slow = np.full(64 << 20, 1e-40, dtype=np.float32)
""")
CALLS = {
    "invert": "rodalume.invert(slow, threads=1)",
    "apply": "rodalume.apply(plan, slow, 0)",
    "scan": "rodalume.scan(slow, 0)",
    "write": "rodalume.write(directory + '/out.fft', np.zeros(256 << 20, dtype=np.float32), 'big')",
    "invert_file": "rodalume.invert_file(directory + '/in.fft', directory + '/out.fft', threads=1)",
}
PREPARE = {
    "apply": "plan = rodalume.plan(rodalume.scan(slow, 0))",
    "invert_file": "rodalume.write(directory + '/in.fft', slow)",
}
RUN = textwrap.dedent("""
    print("started", flush=True)
    try:
        {call}
        print("finished", flush=True)
    except (KeyboardInterrupt, TimeoutError) as stopped:
        print(type(stopped).__name__, time.monotonic(), flush=True)
""")


# Ctrl-C on every call; any exception a signal handler raises stops a call as KeyboardInterrupt does.
STOPS = [(name, signal.SIGINT, "KeyboardInterrupt") for name in sorted(CALLS)] + [
    ("invert_file", signal.SIGTERM, "TimeoutError")]


@pytest.fixture
def scratch(tmp_path):
    """tmp_path, emptied after the test: pytest keeps the directories of its last runs, and these files are big."""
    yield tmp_path
    for entry in tmp_path.iterdir():
        entry.unlink()


@pytest.mark.parametrize("name, signum, raised", STOPS)
def test_a_signal_stops_a_long_call_leaving_the_old_output(scratch, name, signum, raised):
    output = scratch / "out.fft"
    output.write_bytes(b"the old output")
    script = SETUP + PREPARE.get(name, "") + RUN.format(call=CALLS[name])
    child = subprocess.Popen([sys.executable, "-c", script, str(scratch)], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        # Well under way, with time left before a write of this size could end.
        time.sleep(0.15)
        # CLOCK_MONOTONIC, the child's clock too.
        signalled = time.monotonic()
        child.send_signal(signum)
        said = child.stdout.read().split()
    finally:
        child.kill()
        child.wait()
    assert said[:1] == [raised], "the call ran to its end"
    assert float(said[1]) - signalled < STOPPED_WITHIN
    assert output.read_bytes() == b"the old output"
    expected = ["in.fft", "out.fft"] if name == "invert_file" else ["out.fft"]
    assert sorted(os.listdir(scratch)) == expected, "a temporary file was left behind"


# Calls that wait on another program, which never comes: a FIFO with no writer or no reader.
FIFO_CALLS = {
    "invert_file from a FIFO with no writer": ("in.fifo", "rodalume.invert_file(d + '/in.fifo', d + '/out.fft')"),
    "invert_file to a FIFO with no reader": ("out.fifo", "rodalume.invert_file(d + '/in.fft', d + '/out.fifo')"),
    "write to a FIFO with no reader": ("out.fifo", "rodalume.write(d + '/out.fifo', np.ones(8, np.float32))"),
}
FIFO_SCRIPT = textwrap.dedent("""
    import sys, time
    import numpy as np
    import rodalume
    d = sys.argv[1]
    rodalume.write(d + '/in.fft', np.ones(8, np.float32))
    print("started", flush=True)
    try:
        {call}
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("KeyboardInterrupt", time.monotonic(), flush=True)
""")


@pytest.mark.parametrize("name", sorted(FIFO_CALLS))
def test_ctrl_c_stops_a_call_waiting_on_a_fifo(tmp_path, name):
    fifo, call = FIFO_CALLS[name]
    os.mkfifo(tmp_path / fifo)
    child = subprocess.Popen([sys.executable, "-c", FIFO_SCRIPT.replace("{call}", call), str(tmp_path)],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(0.3)
        signalled = time.monotonic()
        child.send_signal(signal.SIGINT)
        said = child.communicate(timeout=5)[0].split()
    except subprocess.TimeoutExpired:
        said = ["still waiting"]
    finally:
        child.kill()
        child.wait()
    assert said[:1] == ["KeyboardInterrupt"]
    assert float(said[1]) - signalled < STOPPED_WITHIN
    assert sorted(os.listdir(tmp_path)) == sorted({"in.fft", fifo}), "a temporary file was left behind"


@pytest.mark.parametrize("keywords", [{"norm": 2.0}, {"unscaled": True}], ids=["two passes", "one pass"])
def test_an_exception_from_progress_stops_invert_file(tmp_path, keywords):
    rodalume.write(tmp_path / "in.fft", SPECTRA["normal"])
    output = tmp_path / "out.fft"
    output.write_bytes(b"the old output")
    calls = []

    def progress(*call):
        calls.append(call)
        raise KeyError("from progress")

    with pytest.raises(KeyError, match="from progress"):
        rodalume.invert_file(tmp_path / "in.fft", output, progress=progress, **keywords)
    # Even a run too short for a tick calls progress as its first pass ends, and stops there.
    assert calls == [(1, SPECTRA["normal"].size, SPECTRA["normal"].size)]
    assert output.read_bytes() == b"the old output"
    assert sorted(os.listdir(tmp_path)) == ["in.fft", "out.fft"]


def spectrum_of_many_words():
    """More words than the module hands the library at once, with the specials at both ends."""
    words = np.random.default_rng(24).normal(size=(5 << 20) + 6).astype(np.float32)
    words[:SPECTRA["specials"].size] = SPECTRA["specials"]
    words[-SPECTRA["specials"].size:] = SPECTRA["specials"]
    return words


def state_of(scan):
    return scan.__reduce__()[1][0]


def test_scan_and_apply_of_many_words_give_the_bits_of_one_call():
    words = spectrum_of_many_words()
    # Pieces each shorter than the module's sub-runs, cut elsewhere: each is one library call.
    cuts = [0, 1000, (2 << 20) + 2, (4 << 20) - 8, words.size]
    scans = [rodalume.scan(words[start:end], start) for start, end in zip(cuts, cuts[1:])]
    merged = scans[0]
    for scan in scans[1:]:
        merged = merged.merge(scan)
    assert state_of(rodalume.scan(words, 0)) == state_of(merged)

    expected, _ = rodalume.invert(words, 3.0)
    plan = rodalume.plan(merged, 3.0)
    assert np.array_equal(bits(rodalume.apply(plan, words, 0)), bits(expected))
    # At an offset, in place.
    tail = words[6:].copy()
    rodalume.apply(plan, tail, 6, out=tail)
    assert np.array_equal(bits(tail), bits(expected[6:]))


def test_many_words_that_cannot_be_a_piece_are_refused_naming_the_whole_untouched():
    words = spectrum_of_many_words()
    plan = rodalume.plan(rodalume.scan(words, 0))
    odd = words[:-1]
    out = np.full_like(odd, np.nan)
    cases = [
        (lambda: rodalume.scan(odd, 0), "%d words split a complex term" % odd.size),
        (lambda: rodalume.apply(plan, odd, 0, out=out), "%d words split a complex term" % odd.size),
        (lambda: rodalume.apply(plan, words[:-2], 4, out=out[:-1]),
         "%d words at offset 4 reach past the end" % (words.size - 2)),
    ]
    for call, message in cases:
        with pytest.raises(ValueError, match=message):
            call()
    assert np.isnan(out).all(), "words were written before the run was refused"
