"""Every argument the module refuses, and the exception and message it refuses it with."""
import numpy as np
import pytest

import rodalume

WORDS = np.arange(1, 9, dtype=np.float32)
CONVERT = r"convert it with np\.ascontiguousarray\(x, dtype=np\.float32\)"


def unaligned(words=8):
    return np.ndarray(shape=(words,), dtype=np.float32, buffer=bytearray(4 * words + 1), offset=1)


def test_unaligned_words_are_copied_by_invert_and_refused_by_the_pieces_saying_how_to_copy_them():
    assert rodalume.invert(unaligned())[0].size == 8
    plan = rodalume.plan(rodalume.scan(WORDS, 0))
    for call in [lambda: rodalume.scan(unaligned(), 0), lambda: rodalume.apply(plan, unaligned(), 0)]:
        with pytest.raises(TypeError, match=r"not aligned; copy it aligned with np\.require\(x, np\.float32, \"CA\"\)"):
            call()
    assert rodalume.scan(np.require(unaligned(), np.float32, "CA"), 0).words == 8


def test_zero_words_are_taken_at_any_address():
    empty = unaligned(0)
    assert empty.ctypes.data % 4
    plan = rodalume.plan(rodalume.scan(WORDS, 0))
    assert rodalume.scan(empty, 8).words == 0
    assert rodalume.apply(plan, empty, 8).size == 0
    assert rodalume.apply(plan, empty, 8, out=unaligned(0)).size == 0


NOT_WORDS = [
    ([1.0, 2.0], "not a list", CONVERT),
    (WORDS.astype(np.float64), "of float64", CONVERT),
    (WORDS.astype(">f4" if np.little_endian else "<f4"), "of >f4" if np.little_endian else "of <f4", CONVERT),
    (WORDS.reshape(2, 4), "2 dimensions", CONVERT),
    (WORDS[::2], "strided view", CONVERT),
    # A conversion to float32 would drop the imaginary parts, and go on with the wrong words.
    (np.fft.rfft(WORDS), "of complex128", r"pack the rfft's terms into words with rodalume\.pack\(x\)"),
]


@pytest.mark.parametrize("value, what, advice", NOT_WORDS)
def test_the_pieces_refuse_what_is_not_words_saying_how_to_convert_it(value, what, advice):
    plan = rodalume.plan(rodalume.scan(WORDS, 0))
    for call in [lambda: rodalume.scan(value, 0), lambda: rodalume.apply(plan, value, 0),
                 lambda: rodalume.invert(WORDS, out=value), lambda: rodalume.write("never.fft", value)]:
        with pytest.raises(TypeError, match=advice) as raised:
            call()
        assert what in str(raised.value)


BAD_VALUES = [
    (lambda: rodalume.invert(WORDS[:7]), "7 words do not form a spectrum"),
    (lambda: rodalume.invert(WORDS[:0]), "0 words"),
    (lambda: rodalume.invert(WORDS, 2.0, unscaled=True), "unscaled"),
    (lambda: rodalume.invert(WORDS, water_level=-1.0), "water level"),
    (lambda: rodalume.invert(WORDS, water_level=float("nan")), "water level"),
    (lambda: rodalume.invert(WORDS, threads=0), "threads must be 1 to 1024"),
    (lambda: rodalume.invert(WORDS, threads=-3), "threads must be 1 to 1024"),
    (lambda: rodalume.invert(WORDS, threads=1025), "threads must be"),
    (lambda: rodalume.invert(WORDS, threads=2**40), "threads must be"),
    (lambda: rodalume.invert(WORDS, out=np.zeros(6, dtype=np.float32)), "out holds 6 words"),
    (lambda: rodalume.invert(WORDS, out=WORDS.copy()[:0]), "out holds 0 words"),
    (lambda: rodalume.invert(WORDS, out=np.frombuffer(WORDS.tobytes(), dtype=np.float32)), "read-only"),
    (lambda: rodalume.scan(WORDS[:6], 1), "rodalume_scan_words"),
    (lambda: rodalume.scan(WORDS[:5], 0), "rodalume_scan_words"),
    (lambda: rodalume.scan(WORDS, -2), "offset must be 0 or more"),
    (lambda: rodalume.plan(rodalume.scan(WORDS, 0), water_level=-2.0), "water level"),
    (lambda: rodalume.apply(rodalume.plan(rodalume.scan(WORDS, 0)), WORDS[:2], 3), "rodalume_apply"),
    (lambda: rodalume.apply(rodalume.plan(rodalume.scan(WORDS, 0)), WORDS, -2), "offset must be 0 or more"),
    (lambda: rodalume.pack(np.zeros(1, dtype=complex)), "at least 2 terms"),
    (lambda: rodalume.pack(np.zeros((2, 1), dtype=complex)), "at least 2 terms"),
    (lambda: rodalume.invert(np.zeros((3, 1), dtype=complex)), r"rodalume\.invert: .*at least 2 terms"),
    (lambda: rodalume.unpack(WORDS[:3]), "even count"),
    (lambda: rodalume.unpack(WORDS.reshape(4, 2)[:, :1]), "even count"),
    (lambda: rodalume.read("x.fft", "middle"), "byte_order must be"),
]


@pytest.mark.parametrize("call, message", BAD_VALUES)
def test_bad_values_are_a_value_error_naming_the_cause(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_overlapping_out_is_refused_and_nothing_written():
    buffer = np.arange(1, 11, dtype=np.float32)
    before = buffer.copy()
    with pytest.raises(ValueError, match="out overlaps the input"):
        rodalume.invert(buffer[:8], out=buffer[2:])
    assert np.array_equal(buffer, before)


def test_read_of_a_missing_file_is_an_os_error_naming_it(tmp_path):
    with pytest.raises(FileNotFoundError, match="missing.fft"):
        rodalume.read(tmp_path / "missing.fft")
    with pytest.raises(IsADirectoryError):
        rodalume.read(tmp_path)


def test_keywords_are_keywords_only():
    with pytest.raises(TypeError):
        rodalume.invert(WORDS, 1.0, True)


# A keyword of the wrong type names itself, never pybind11's list of signatures.
@pytest.mark.parametrize("call, message", [
    (lambda: rodalume.invert(WORDS, water_level="40"), "invert: water_level must be a number of decibels or None, not '40'"),
    (lambda: rodalume.invert(WORDS, "2"), "invert: norm must be a number, not '2'"),
    (lambda: rodalume.invert(WORDS, unscaled="yes"), "invert: unscaled must be True or False"),
    (lambda: rodalume.invert(WORDS, threads=2.0), "invert: threads must be an integer or None"),
    (lambda: rodalume.plan(rodalume.scan(WORDS, 0), water_level="40"), "plan: water_level must be"),
    (lambda: rodalume.invert_file("in.fft", "out.fft", water_level="40"), "invert_file: water_level must be"),
    (lambda: rodalume.invert_file("in.fft", "out.fft", strict="no"), "invert_file: strict must be True or False"),
    (lambda: rodalume.deconvolve([1.0, 2.0], [1.0], water_level="40"), "deconvolve: water_level must be a number"),
])
def test_a_keyword_of_the_wrong_type_is_a_type_error_naming_it(call, message):
    with pytest.raises(TypeError, match=message) as raised:
        call()
    assert "Invoked with" not in str(raised.value)


def test_numpy_scalars_are_taken_as_options():
    _, result = rodalume.invert(WORDS, np.float32(2), unscaled=np.bool_(False), water_level=np.int64(20),
                                threads=np.int32(2))
    assert result.water_level == 20.0 and result.threads <= 2


def test_a_stack_on_the_wrong_axis_is_named_so():
    a = np.random.default_rng(3).normal(size=(64, 5))
    with pytest.raises(ValueError, match="the spectra lie along axis 0, not the last"):
        rodalume.invert(np.fft.rfft(a, axis=0))
