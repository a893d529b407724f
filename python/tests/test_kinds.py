"""What invert takes besides native float32 words, and what it gives back: the complex rfft,
other dtypes, byte orders and strides, lists, and stacks of spectra along the last axis."""
import numpy as np
import pytest

import rodalume
from conftest import bits

RNG = np.random.default_rng(24)
SIGNAL = RNG.normal(size=64)
WORDS = rodalume.pack(np.fft.rfft(SIGNAL))
SWAPPED = ">" if np.little_endian else "<"


def reference(words, **keywords):
    """invert's words for native float32 words: what every other kind must come back as."""
    return rodalume.invert(np.ascontiguousarray(words, dtype=np.float32), **keywords)[0]


# (what is given, the words it stands for, the dtype that comes back)
KINDS = [
    ("rfft complex128", np.fft.rfft(SIGNAL), WORDS, np.complex128),
    ("rfft complex64", np.fft.rfft(SIGNAL).astype(np.complex64), WORDS, np.complex64),
    ("rfft byte-swapped", np.fft.rfft(SIGNAL).astype(SWAPPED + "c16"), WORDS, np.complex128),
    # A full complex FFT cut to n/2 + 1 terms leaves rounding errors in the Nyquist term's imaginary part.
    ("fft cut in half", np.fft.fft(SIGNAL)[:33], WORDS, np.complex128),
    ("float64 words", WORDS.astype(np.float64), WORDS, np.float64),
    ("float64 rounded", WORDS.astype(np.float64) * (1 + 2.0**-30), WORDS, np.float64),
    ("byte-swapped words", WORDS.astype(SWAPPED + "f4"), WORDS, np.float32),
    ("strided words", np.repeat(WORDS, 3)[::3], WORDS, np.float32),
    ("unaligned words", np.frombuffer(b"\0" + WORDS.tobytes(), dtype=np.float32, offset=1), WORDS, np.float32),
    ("list", WORDS.tolist(), WORDS, np.float32),
    ("list of ints", [1, 2, 3, 4], np.array([1, 2, 3, 4], dtype=np.float32), np.float32),
]


@pytest.mark.parametrize("name, given, words, kind", KINDS, ids=[k[0] for k in KINDS])
@pytest.mark.parametrize("keywords", [{}, {"unscaled": True}, {"norm": 3.0, "water_level": 20.0}])
def test_every_kind_gives_the_words_of_its_float32_words_back_in_its_kind(name, given, words, kind, keywords):
    expected = reference(words, **keywords)
    inverse, result = rodalume.invert(given, **keywords)
    assert inverse.dtype == kind and inverse.dtype.isnative
    if inverse.dtype.kind == "c":
        assert inverse.shape == (words.size // 2 + 1,)
        # The complex 1/H holds the same float32 words, in the rfft's layout.
        assert np.array_equal(bits(rodalume.pack(inverse)), bits(expected))
        assert np.all(inverse[[0, -1]].imag == 0)
    else:
        assert np.array_equal(bits(inverse.astype(np.float32)), bits(expected))
    assert result.factor == rodalume.invert(np.asarray(words, np.float32), **keywords)[1].factor


def test_native_float32_words_are_never_copied():
    words = WORDS.copy()
    inverse, _ = rodalume.invert(words, out=words)
    assert inverse is words and np.array_equal(bits(words), bits(reference(WORDS)))


def odd_rfft_with(odd, term, value):
    terms = np.fft.rfft(RNG.normal(size=odd))
    if term is not None:
        terms[term] = value
    return terms


def with_imaginary_part(terms, term, value):
    terms[term] = terms[term].real + 1j * value
    return terms


# An odd count's rfft, also with a NaN or infinite term elsewhere (which must not make the
# tolerance NaN); and an even count's with a NaN first or last imaginary part, which numpy's rfft
# never gives, even of NaN samples.
ODD = [odd_rfft_with(odd, None, None) for odd in [3, 5, 7, 65]] + [
    odd_rfft_with(65, 1, np.nan), odd_rfft_with(65, 2, np.inf), odd_rfft_with(7, 0, complex(np.nan, 0)),
    odd_rfft_with(7, 1, complex(0, -np.inf)),
    with_imaginary_part(np.fft.rfft(RNG.normal(size=64)), 0, np.nan),
    with_imaginary_part(np.fft.rfft(RNG.normal(size=64)), -1, np.nan),
    with_imaginary_part(np.fft.rfft(RNG.normal(size=64)), 0, np.inf),
]


@pytest.mark.parametrize("terms", ODD)
def test_the_rfft_of_an_odd_count_is_refused_saying_how_to_make_it_even(terms):
    odd = 2 * terms.size - 1
    for call in [lambda: rodalume.pack(terms), lambda: rodalume.invert(terms)]:
        with pytest.raises(ValueError, match=r"even length.*n=len\(x\) \+ 1"):
            call()
    # Padded to an even length, it round-trips.
    padded = np.fft.rfft(RNG.normal(size=odd), odd + 1)
    assert np.allclose(rodalume.unpack(rodalume.pack(padded)), padded, rtol=1e-6, atol=1e-6 * abs(padded).max())
    # An even count's rfft of NaN and infinite samples is taken.
    samples = RNG.normal(size=64)
    samples[[3, 9]] = [np.nan, np.inf]
    assert rodalume.pack(np.fft.rfft(samples)).size == 64


@pytest.mark.parametrize("given, what", [
    (np.array(["1", "2"]), "an array of <U1"),
    (np.array([True, False]), "an array of bool"),
    (np.float32(1.0), "a float32"),
    (np.array(1.0), "a 0-D array"),
    ("12", "a str"),
])
def test_what_is_no_spectrum_is_a_type_error_saying_what_is_taken(given, what):
    with pytest.raises(TypeError, match="expected packed float32 words or the complex rfft") as raised:
        rodalume.invert(given)
    assert what in str(raised.value)


def test_a_stack_is_inverted_spectrum_by_spectrum():
    stack = RNG.normal(size=(2, 3, 16)).astype(np.float32)
    stack[1, 2] *= 1e6  # its own peak and factor
    stack[0, 1, :2] = 0  # its own warnings
    inverse, results = rodalume.invert(stack, 2.0)
    assert inverse.shape == stack.shape and results.shape == (2, 3) and results.dtype == object
    for index in np.ndindex(2, 3):
        expected, result = rodalume.invert(stack[index].copy(), 2.0)
        assert np.array_equal(bits(inverse[index]), bits(expected))
        assert results[index] == result
    assert results[1, 2].factor != results[0, 0].factor
    assert [w.cause for w in results[0, 1].warnings] and not results[0, 0].warnings

    # The stack of rffts, in place and to an out of its own.
    terms = np.fft.rfft(RNG.normal(size=(4, 10)))
    inverse_terms, term_results = rodalume.invert(terms)
    assert inverse_terms.shape == (4, 6) and term_results.shape == (4,)
    assert np.array_equal(bits(rodalume.pack(inverse_terms)), bits(rodalume.invert(rodalume.pack(terms))[0]))
    copy = stack.copy()
    assert rodalume.invert(copy, 2.0, out=copy)[0] is copy and np.array_equal(bits(copy), bits(inverse))
    apart = np.empty_like(stack)
    assert rodalume.invert(stack, 2.0, out=apart)[0] is apart and np.array_equal(bits(apart), bits(inverse))
    empty, none = rodalume.invert(np.zeros((0, 8), dtype=np.float32))
    assert empty.shape == (0, 8) and none.shape == (0,)


def test_out_of_a_stack_is_checked_before_any_word_is_written():
    stack = RNG.normal(size=(3, 8)).astype(np.float32)
    buffer = np.zeros((4, 8), dtype=np.float32)
    failures = [
        (lambda: rodalume.invert(buffer[:3], out=buffer[1:]), ValueError, "out overlaps the input"),
        (lambda: rodalume.invert(stack, out=np.zeros((3, 6), np.float32)), TypeError, r"shape \(3, 8\)"),
        (lambda: rodalume.invert(stack, out=np.zeros((8, 3), np.float32).T), TypeError, "C-contiguous"),
        (lambda: rodalume.invert(stack.astype(np.float64), out=stack), TypeError, "out is for spectra of native"),
    ]
    buffer[:3] = stack
    for call, error, message in failures:
        with pytest.raises(error, match=message):
            call()
    assert np.array_equal(bits(buffer[:3]), bits(stack)) and not buffer[3].any()
