"""What an exception says about the output: invert_file raises with the output in place only for a warning turned
into an error or a signal's exception landing once the run can no longer stop, and marks both with
output_replaced; every other exception leaves the old output as it was. And an input written after the passes read
it, so that both read the same words, still fails the run."""
import os
import time
import warnings

import numpy as np
import pytest

import rodalume
from conftest import interrupted_calls


def long_spectrum(words=3 << 18):
    values = np.linspace(0.5, 4.0, words, dtype=np.float32)
    values[4:6] = 0.0  # a zero term: a warning
    return values


def replaced(path):
    return path.read_bytes() != b"an older output"


@pytest.mark.parametrize("threads", [1, 2])
def test_the_first_term_rewritten_after_the_passes_read_it_fails_the_run(tmp_path, threads):
    rodalume.write(tmp_path / "in.fft", long_spectrum())
    (tmp_path / "out.fft").write_bytes(b"an older output")

    def rewriting(pass_, done, total):
        if pass_ == 2 and done == total:
            with open(tmp_path / "in.fft", "r+b") as f:
                f.seek(8)
                f.write(np.float32([3.0, -5.0]).tobytes())

    with warnings.catch_warnings(), pytest.raises(OSError, match="in.fft: the file changed while it was being read"):
        warnings.simplefilter("ignore")
        rodalume.invert_file(tmp_path / "in.fft", tmp_path / "out.fft", threads=threads, progress=rewriting)
    assert not replaced(tmp_path / "out.fft")
    assert sorted(os.listdir(tmp_path)) == ["in.fft", "out.fft"]


def test_a_warning_turned_into_an_error_comes_with_the_output_in_place_and_says_so(tmp_path):
    rodalume.write(tmp_path / "in.fft", long_spectrum(64))
    (tmp_path / "out.fft").write_bytes(b"an older output")
    with warnings.catch_warnings(), pytest.raises(rodalume.RodalumeWarning) as raised:
        warnings.simplefilter("error", rodalume.RodalumeWarning)
        rodalume.invert_file(tmp_path / "in.fft", tmp_path / "out.fft")
    assert raised.value.output_replaced is True
    assert "the output was already replaced" in raised.value.__notes__[0]
    assert replaced(tmp_path / "out.fft")


def test_an_exception_before_the_commit_is_not_marked(tmp_path):
    (tmp_path / "in.fft").write_bytes(bytes(12))
    (tmp_path / "out.fft").write_bytes(b"an older output")
    with pytest.raises(OSError) as raised:
        rodalume.invert_file(tmp_path / "in.fft", tmp_path / "out.fft")
    assert not getattr(raised.value, "output_replaced", False)
    assert not replaced(tmp_path / "out.fft")


def test_an_interrupt_anywhere_says_whether_the_output_was_replaced(tmp_path):
    """Interrupts spread over a run whose commit flushes (sync): an exception comes with the output in place
    exactly when it is marked so, and no temporary file is ever left."""
    rodalume.write(tmp_path / "in.fft", long_spectrum(32 << 20))  # long beside the progress tick, which stops it

    def run():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            rodalume.invert_file(tmp_path / "in.fft", tmp_path / "out.fft", sync=True)

    times = []
    for _ in range(3):
        started = time.monotonic()
        run()
        times.append(time.monotonic() - started)
    whole = min(times)

    seen = set()
    for error, was_replaced in interrupted_calls(tmp_path / "out.fft", run, [whole * k / 10 for k in range(1, 16)]):
        if error is None:
            assert was_replaced, "the call returned, but the output is the old one"
        else:
            assert getattr(error, "output_replaced", False) == was_replaced
            seen.add(was_replaced)
        assert sorted(os.listdir(tmp_path)) == ["in.fft", "out.fft"]
    assert False in seen, "no interrupt stopped a run"
