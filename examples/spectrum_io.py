"""numpy's real FFT output to and from rodalume's spectrum files.

A spectrum file holds bare single-precision words in the packed layout of a
real FFT: word 0 is the zero-frequency term's real value, word 1 the Nyquist
term's real value, then for k = 1 .. N/2-1 the real and imaginary parts of
term k. A real signal of N samples (N even) thus gives N words.

    import numpy as np, spectrum_io
    words = spectrum_io.pack(np.fft.rfft(signal))
    spectrum_io.write_spectrum("filter.fft", words, byte_order="big")
    back = spectrum_io.unpack(spectrum_io.read_spectrum("filter.fft", "big"))
"""
import numpy as np

# Keys match the values of rodalume's --byte-order option.
_WORD_TYPES = {"native": np.dtype("=f4"), "big": np.dtype(">f4"), "little": np.dtype("<f4")}


def _word_type(byte_order):
    try:
        return _WORD_TYPES[byte_order]
    except KeyError:
        raise ValueError("byte_order must be native, big or little, not %r" % (byte_order,)) from None


def pack(rfft_output):
    """Return the packed float32 words of np.fft.rfft(signal).

    Assumes the signal had an even length N (N/2+1 terms, at least 2), so the
    last term is the Nyquist term. Only the real parts of the zero-frequency
    and Nyquist terms are kept: for a real signal their imaginary parts are 0.
    """
    terms = np.asarray(rfft_output)
    if terms.ndim != 1 or terms.size < 2:
        raise ValueError("expected the rfft of an even-length signal (at least 2 terms)")
    words = np.empty(2 * (terms.size - 1), dtype=np.float32)
    words[0] = terms[0].real
    words[1] = terms[-1].real
    words[2::2] = terms[1:-1].real
    words[3::2] = terms[1:-1].imag
    return words


def unpack(words):
    """Return the complex rfft array (N/2+1 terms) held by N packed words.

    The zero-frequency and Nyquist terms come back with imaginary part 0.
    The result is complex128, so that np.fft.irfft on it adds no float32
    rounding of its own.
    """
    words = np.asarray(words, dtype=np.float64)
    if words.ndim != 1 or words.size < 2 or words.size % 2:
        raise ValueError("expected an even number of words (at least 2)")
    terms = np.empty(words.size // 2 + 1, dtype=np.complex128)
    terms[0] = words[0]
    terms[-1] = words[1]
    terms[1:-1] = words[2::2] + 1j * words[3::2]
    return terms


def read_spectrum(path, byte_order="native"):
    """Return the words of a spectrum file as a float32 array in host order.

    byte_order ("native", "big" or "little") is the order the file was
    written in, as with rodalume's --byte-order option.
    """
    word_type = _word_type(byte_order)
    with open(path, "rb") as f:
        data = f.read()
    # frombuffer, unlike fromfile, refuses a size that is not whole words
    # instead of silently dropping the torn last word.
    return np.frombuffer(data, dtype=word_type).astype(np.float32)


def write_spectrum(path, words, byte_order="native"):
    """Write words (rounded to float32) to path in the given byte order.

    byte_order is "native", "big" or "little", as with rodalume's
    --byte-order option. An existing file at path is replaced.
    """
    np.asarray(words).astype(_word_type(byte_order)).tofile(path)
