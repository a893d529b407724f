"""rodalume.write and rodalume.invert_file: the tool's files and --json bit for bit, and every way they fail."""
import errno
import os

import numpy as np
import pytest

import rodalume
from conftest import bits, with_payload
from test_invert import SPECTRA, same_figure

# (spectrum, norm, unscaled, water level in dB, byte order)
RUNS = [
    ("specials", None, False, None, "native"),
    ("specials", 2.5, False, None, "big"),
    ("wide", None, True, None, "native"),
    ("normal", None, False, 20.0, "big"),
    ("zeros", 3.0, False, None, "little"),
    ("normal", None, True, 40.0, "little"),
]


@pytest.mark.parametrize("name, norm, unscaled, water_level, byte_order", RUNS)
def test_invert_file_writes_the_tools_file_and_summary(tool, name, norm, unscaled, water_level, byte_order):
    words = SPECTRA[name]
    tool_output, figures = tool.invert(words, norm, unscaled, water_level, byte_order)
    module_output = tool.directory / "module.fft"
    result = rodalume.invert_file(tool.directory / "in.fft", module_output, 1.0 if norm is None else norm,
                                  unscaled=unscaled, water_level=water_level, byte_order=byte_order)

    assert module_output.read_bytes() == tool_output.read_bytes()
    assert same_figure(result.peak, figures["peak"]) and same_figure(result.factor, figures["factor"])
    assert result.nonfinite_words == figures["nonfinite_words"]
    assert {w.cause: w.count for w in result.warnings} == figures["causes"]
    assert result.kernel == figures["kernel"]
    if water_level is not None:
        level = figures["water_level"]
        assert bits([result.water_level_value]) == bits([level["level"]])
        assert (result.raised_terms, result.raised_real_words) == (level["raised_terms"], level["raised_real_words"])


@pytest.mark.parametrize("byte_order, word_type", [("big", ">u4"), ("little", "<u4"), ("native", "=u4")])
def test_write_then_read_round_trips_every_bit(tmp_path, byte_order, word_type):
    words = SPECTRA["specials"]
    path = tmp_path / "words.fft"
    rodalume.write(path, words, byte_order)
    assert path.read_bytes() == bits(words).astype(word_type).tobytes()
    assert np.array_equal(bits(rodalume.read(str(path), byte_order)), bits(words))


def test_write_replaces_an_existing_file_whole(tmp_path):
    path = tmp_path / "words.fft"
    path.write_bytes(b"an older and much longer file" * 100)
    words = np.array([1.5, with_payload(0x7FC00001)], dtype=np.float32)
    rodalume.write(os.fsencode(path), words)
    assert path.read_bytes() == bits(words).tobytes()
    assert [entry.name for entry in tmp_path.iterdir()] == ["words.fft"], "a temporary file was left behind"


def test_invert_file_reports_progress_with_growing_counts(tmp_path):
    words = SPECTRA["normal"]
    rodalume.write(tmp_path / "in.fft", words)
    calls = []
    rodalume.invert_file(tmp_path / "in.fft", tmp_path / "out.fft", 2.0,
                         progress=lambda *call: calls.append(call))
    assert calls, "progress was never called"
    for run_pass in sorted({call[0] for call in calls}):
        counts = [(done, total) for p, done, total in calls if p == run_pass]
        assert run_pass in (1, 2) and all(total == words.size for _, total in counts)
        assert [done for done, _ in counts] == sorted(done for done, _ in counts)
        assert counts[-1] == (words.size, words.size)
    assert {call[0] for call in calls} == {1, 2}, "a scaled run makes two passes"


def test_progress_counts_the_bytes_of_a_stream_copied_first(tmp_path):
    words = SPECTRA["normal"]
    reading, writing = os.pipe()
    try:
        # The whole spectrum fits in the pipe's buffer, so no writer thread is needed.
        os.write(writing, words.tobytes())
        os.close(writing)
        calls = []
        rodalume.invert_file("/dev/fd/%d" % reading, tmp_path / "out.fft", unscaled=True,
                             progress=lambda *call: calls.append(call))
    finally:
        os.close(reading)
    copied = [(done, total) for run_pass, done, total in calls if run_pass == 0]
    assert copied and all(total == 0 for _, total in copied) and copied[-1][0] == words.nbytes
    assert calls[-1] == (1, words.size, words.size), "an unscaled run makes one pass"
    expected, _ = rodalume.invert(words, unscaled=True)
    assert np.array_equal(bits(rodalume.read(tmp_path / "out.fft")), bits(expected))


def test_file_failures_are_os_errors_with_the_tools_message(tmp_path):
    good = tmp_path / "good.fft"
    rodalume.write(good, SPECTRA["normal"])
    odd = tmp_path / "odd.fft"
    rodalume.write(odd, np.ones(5, dtype=np.float32))
    # A directory no one may create a file in, root included: a regular file.
    not_a_directory = good / "out.fft"
    # The system's errors as Python raises them (the OSError subclass, errno
    # and filename set, as open() does); the others with the tool's message.
    system_failures = [
        (lambda: rodalume.invert_file(tmp_path / "missing.fft", tmp_path / "out.fft"), FileNotFoundError,
         errno.ENOENT, tmp_path / "missing.fft", "cannot read the input: No such file or directory"),
        (lambda: rodalume.invert_file(good, tmp_path / "no" / "out.fft"), FileNotFoundError, errno.ENOENT,
         tmp_path / "no" / "out.fft", "cannot write the output: No such file or directory"),
        (lambda: rodalume.invert_file(good, not_a_directory), NotADirectoryError, errno.ENOTDIR, not_a_directory,
         "Not a directory"),
        (lambda: rodalume.write(not_a_directory, SPECTRA["normal"]), NotADirectoryError, errno.ENOTDIR,
         not_a_directory, "Not a directory"),
    ]
    for call, error, number, path, cause in system_failures:
        with pytest.raises(error, match=cause) as raised:
            call()
        assert raised.value.errno == number and raised.value.filename == str(path)
    failures = [
        (lambda: rodalume.invert_file(odd, tmp_path / "out.fft"), "^%s: 5 words do not form a spectrum" % odd),
        (lambda: rodalume.invert_file(good, "-"), "^-: refusing to write the spectrum to standard output"),
    ]
    for call, message in failures:
        with pytest.raises(OSError, match=message):
            call()
    # The input's own file written directly, through a descriptor open on it.
    descriptor = os.open(good, os.O_RDWR)
    try:
        own = "/dev/fd/%d" % descriptor
        with pytest.raises(OSError, match="^%s: refusing to write the output into the input's own file" % own):
            rodalume.invert_file(own, own)
    finally:
        os.close(descriptor)
    assert sorted(entry.name for entry in tmp_path.iterdir()) == ["good.fft", "odd.fft"]
    assert bits(rodalume.read(good)).tobytes() == bits(SPECTRA["normal"]).tobytes()


def test_a_directory_without_write_permission_is_an_os_error(tmp_path):
    locked = tmp_path / "locked"
    locked.mkdir()
    locked.chmod(0o500)
    if os.access(locked, os.W_OK):
        pytest.skip("running as a user who may write anywhere (root)")
    rodalume.write(tmp_path / "in.fft", SPECTRA["normal"])
    for call in [lambda: rodalume.invert_file(tmp_path / "in.fft", locked / "out.fft"),
                 lambda: rodalume.write(locked / "out.fft", SPECTRA["normal"])]:
        with pytest.raises(OSError, match="%s.*Permission denied" % locked):
            call()
    assert list(locked.iterdir()) == []


def test_a_strict_refusal_leaves_the_old_output_as_it_was(tmp_path):
    rodalume.write(tmp_path / "in.fft", SPECTRA["zeros"])
    output = tmp_path / "out.fft"
    output.write_bytes(b"the old output")
    with pytest.raises(rodalume.StrictError, match="out.fft: ") as raised:
        rodalume.invert_file(tmp_path / "in.fft", output, strict=True)
    assert isinstance(raised.value, ValueError)
    assert output.read_bytes() == b"the old output"
    assert sorted(entry.name for entry in tmp_path.iterdir()) == ["in.fft", "out.fft"]


@pytest.mark.parametrize("call, error, message", [
    (lambda p: rodalume.invert_file(p, p / "o", byte_order="middle"), ValueError, "byte_order must be 'native'"),
    (lambda p: rodalume.write(p / "o", SPECTRA["normal"], "middle"), ValueError, "byte_order must be 'native'"),
    (lambda p: rodalume.invert_file(p, p / "o", threads=0), ValueError, "threads must be 1 to 1024"),
    (lambda p: rodalume.invert_file(p, p / "o", 2.0, unscaled=True), ValueError, "unscaled"),
    (lambda p: rodalume.invert_file(p, p / "o", water_level=-1.0), ValueError, "water"),
    (lambda p: rodalume.invert_file(p, p / "o", progress=3), TypeError, "progress must be a callable"),
    (lambda p: rodalume.write(p / "o", [1.0, 2.0]), TypeError, "np.ascontiguousarray"),
    (lambda p: rodalume.invert_file(p, ""), ValueError, "output_path is empty"),
    (lambda p: rodalume.invert_file(p / "in\0.fft", p / "o"), ValueError, "input holds a null byte"),
    (lambda p: rodalume.write(str(p / "o\0"), SPECTRA["normal"]), ValueError, "path holds a null byte"),
    (lambda p: rodalume.write(3, SPECTRA["normal"]), TypeError, "os.PathLike"),
])
def test_bad_arguments_are_refused_before_any_file_is_touched(tmp_path, call, error, message):
    with pytest.raises(error, match=message):
        call(tmp_path)
    assert list(tmp_path.iterdir()) == []
