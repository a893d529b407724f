"""rodalume.invert against the tool's output files, bit for bit, and read in both byte orders."""
import numpy as np
import pytest

import rodalume
from conftest import bits, with_payload

RNG = np.random.default_rng(15)


def special_words():
    """Every kind of word the kernels treat apart, NaNs with payloads of both signs, in every position."""
    specials = [0.0, -0.0, np.inf, -np.inf, with_payload(0x7FC00001), with_payload(0xFFC12345),
                with_payload(0x7F800001), 1e-45, -3e-39, 3e38, -1.5e-20, 7.0]
    words = RNG.normal(size=4096).astype(np.float32)
    words[:len(specials)] = specials
    words[len(specials):2 * len(specials)] = specials[::-1]
    return words


def wide_words():
    """Magnitudes over the whole float32 range, so that scaling under- and overflows."""
    return (RNG.normal(size=3000) * np.exp2(RNG.integers(-140, 120, size=3000))).astype(np.float32)


SPECTRA = {
    "normal": RNG.normal(size=10000).astype(np.float32),
    "specials": special_words(),
    "wide": wide_words(),
    "two words": np.array([0.5, -4.0], dtype=np.float32),
    "zeros": np.zeros(64, dtype=np.float32),
}

# (norm, unscaled, water level in dB): the keywords of invert and the tool's options.
OPTIONS = [
    (None, False, None),
    (3.0, False, None),
    (0.1, False, None),
    (0.0, False, None),
    (np.inf, False, None),
    (None, True, None),
    (None, False, 20.0),
    (2.5, False, 0.0),
    (None, True, 40.0),
]


def same_figure(value, json_value):
    """A figure against --json's: bit for bit, but for NaN, which JSON writes as "NaN", without sign or payload."""
    json_value = float(json_value)
    if np.isnan(json_value):
        return bool(np.isnan(value))
    return bits([value]).tolist() == bits([json_value]).tolist()


def keywords(norm, unscaled, water_level):
    return dict(norm=1.0 if norm is None else norm, unscaled=unscaled, water_level=water_level)


@pytest.mark.parametrize("name", sorted(SPECTRA))
@pytest.mark.parametrize("norm, unscaled, water_level", OPTIONS)
def test_invert_writes_the_tools_words(tool, name, norm, unscaled, water_level):
    words = SPECTRA[name]
    output_path, figures = tool.invert(words, norm, unscaled, water_level)
    inverse, result = rodalume.invert(words, **keywords(norm, unscaled, water_level))

    assert np.array_equal(bits(inverse), bits(rodalume.read(output_path)))
    assert bits(words).tobytes() == bits(SPECTRA[name]).tobytes(), "the input was changed"
    assert same_figure(result.peak, figures["peak"]) and same_figure(result.factor, figures["factor"])
    assert result.nonfinite_words == figures["nonfinite_words"]
    assert {w.cause: w.count for w in result.warnings} == figures["causes"]
    # The tool's lines are the library's facts, and the tool's own remedies.
    files = {"input": "in.fft", "output": "out.fft"}
    assert len(result.warnings) == len(figures["warnings"])
    for warning, line in zip(result.warnings, figures["warnings"]):
        fact = "rodalume: %s: warning: %s" % (files[warning.about], warning.tool_message)
        assert line == fact or line.startswith(fact + ": try --")
    if water_level is None:
        assert result.water_level is None and figures["water_level"] is None
    else:
        level = figures["water_level"]
        assert result.water_level == level["db"]
        assert bits([result.water_level_value]) == bits([level["level"]])
        assert (result.raised_terms, result.raised_real_words) == (level["raised_terms"], level["raised_real_words"])
    assert result.kernel == figures["kernel"]


@pytest.mark.parametrize("byte_order", ["big", "little", "native"])
def test_read_takes_the_tools_files_in_each_byte_order(tool, byte_order):
    words = SPECTRA["specials"]
    output_path, _ = tool.invert(words, byte_order=byte_order)
    inverse, _ = rodalume.invert(words)
    assert np.array_equal(bits(rodalume.read(output_path, byte_order)), bits(inverse))


def test_read_ignores_a_trailing_partial_word(tmp_path):
    path = tmp_path / "torn.fft"
    path.write_bytes(np.array([1.5, -2.0], dtype=">f4").tobytes() + b"\x7f\xc0\x00")
    words = rodalume.read(path, "big")
    assert words.dtype == np.float32 and words.tolist() == [1.5, -2.0]
    assert rodalume.read(tmp_path / "torn.fft", "little").size == 2


@pytest.mark.parametrize("threads", [1, 2, 3, 7])
def test_threads_and_in_place_change_no_word(threads):
    words = SPECTRA["specials"]
    expected, _ = rodalume.invert(words, 0.5, threads=1)
    inverse, result = rodalume.invert(words, 0.5, threads=threads)
    assert np.array_equal(bits(inverse), bits(expected))
    assert 1 <= result.threads <= threads

    in_place = words.copy()
    returned, _ = rodalume.invert(in_place, 0.5, threads=threads, out=in_place)
    assert returned is in_place
    assert np.array_equal(bits(in_place), bits(expected))

    apart = np.full_like(words, np.nan)
    returned, _ = rodalume.invert(words, 0.5, threads=threads, out=apart)
    assert returned is apart
    assert np.array_equal(bits(apart), bits(expected))


def test_pack_and_unpack_round_trip_an_rfft():
    signal = RNG.normal(size=512)
    terms = np.fft.rfft(signal)
    words = rodalume.pack(terms)
    assert words.dtype == np.float32 and words.size == signal.size
    back = rodalume.unpack(words)
    assert back.dtype == np.complex128 and back.size == terms.size
    expected = terms.astype(np.complex64).astype(np.complex128)
    expected[[0, -1]] = expected[[0, -1]].real
    assert np.array_equal(back, expected)
    assert np.allclose(np.fft.irfft(back, signal.size), signal, atol=1e-5)


def test_version_is_the_librarys():
    assert rodalume.version().count(".") == 2
