"""rodalume: the reciprocal of a spectrum, to the rodalume tool's bits, on numpy arrays.

A spectrum is a 1-D float32 array in the packed layout of a real FFT: word 0
is the zero-frequency term's real value, word 1 the Nyquist term's, then for
k = 1 .. N/2-1 the real and imaginary parts of term k.

    import numpy as np, rodalume
    words = rodalume.pack(np.fft.rfft(filter_taps))
    inverse, result = rodalume.invert(words, unscaled=True)
    inverse_terms = rodalume.unpack(inverse)

For a spectrum held in pieces (dask chunks, several processes or machines,
pieces arriving over time): rodalume.scan each piece, merge the scans, make
one rodalume.plan, and rodalume.apply it to each piece; the words are the
same as rodalume.invert gives for the whole.

Files: rodalume.read and rodalume.write move words between arrays and
spectrum files; rodalume.invert_file is the tool's whole file-to-file run.
help(rodalume.invert) is the reference.
"""
import numpy as np

from ._native import (Plan, Result, Scan, StrictError, Warning, apply, invert, invert_file, plan, scan, version,
                      write)

__all__ = ["Plan", "Result", "Scan", "StrictError", "Warning", "apply", "invert", "invert_file", "pack", "plan",
           "read", "scan", "unpack", "version", "write"]

# Keys match the values of the tool's --byte-order option. Words are swapped
# as integers, which keep every bit of every NaN.
_WORD_TYPES = {"native": np.dtype("=u4"), "big": np.dtype(">u4"), "little": np.dtype("<u4")}


def _word_type(byte_order):
    try:
        return _WORD_TYPES[byte_order]
    except (KeyError, TypeError):
        raise ValueError("rodalume: byte_order must be 'native', 'big' or 'little', not %r"
                         % (byte_order,)) from None


def pack(rfft_output):
    """Return the packed float32 words of np.fft.rfft(signal) for a signal of even length.

    rfft_output: N/2+1 complex terms (at least 2); the last is the Nyquist
    term. The imaginary parts of the zero-frequency and Nyquist terms, 0 for a
    real signal, are dropped; every other part is rounded to float32.
    Raises ValueError for anything but a 1-D array of at least 2 terms.
    """
    terms = np.asarray(rfft_output)
    if terms.ndim != 1 or terms.size < 2:
        raise ValueError("rodalume.pack: expected the rfft of an even-length signal (a 1-D array of at "
                         "least 2 terms), not an array of shape %s" % (terms.shape,))
    words = np.empty(2 * (terms.size - 1), dtype=np.float32)
    words[0] = terms[0].real
    words[1] = terms[-1].real
    words[2::2] = terms[1:-1].real
    words[3::2] = terms[1:-1].imag
    return words


def unpack(words):
    """Return the N/2+1 complex terms (complex128) held by N packed words.

    The zero-frequency and Nyquist terms come back with imaginary part 0.
    complex128 holds every float32 exactly, so np.fft.irfft on the result
    adds no rounding of its own. Raises ValueError for anything but a 1-D
    array of an even count of at least 2 words.
    """
    words = np.asarray(words)
    if words.ndim != 1 or words.size < 2 or words.size % 2:
        raise ValueError("rodalume.unpack: expected a 1-D array of an even count of at least 2 words, "
                         "not an array of shape %s" % (words.shape,))
    terms = np.empty(words.size // 2 + 1, dtype=np.complex128)
    terms[0] = words[0]
    terms[-1] = words[1]
    terms[1:-1].real = words[2::2]
    terms[1:-1].imag = words[3::2]
    return terms


def read(path, byte_order="native"):
    """Return the words of a spectrum file as a new native float32 array.

    byte_order: 'native', 'big' or 'little', the order the file was written
    in, as with the tool's --byte-order. The words are read bare, bit for bit
    (NaN payloads too); a trailing partial word is ignored, as the tool
    ignores it. Raises OSError naming the file when it cannot be read, and
    ValueError for an unknown byte order.
    """
    word_type = _word_type(byte_order)
    with open(path, "rb") as f:
        data = f.read()
    bits = np.frombuffer(data, dtype=word_type, count=len(data) // word_type.itemsize)
    return bits.astype(np.uint32).view(np.float32)
