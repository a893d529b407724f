"""The packed layout of a real FFT, to and from numpy's rfft terms, along the last axis."""
import numpy as np


def _imaginary_tolerance(terms):
    """How far from 0 the imaginary part of an rfft's first or last term may lie, per spectrum.

    numpy's rfft of an even length sets both to 0 exactly; an FFT computed
    otherwise (a full complex FFT cut in half, another library) leaves
    rounding errors, far below eps times the spectrum's norm times 8. The
    rfft of an odd length has a last term whose imaginary part is of the
    order of its norm over the square root of the count: refused. The norm is
    that of the finite terms, so that a NaN or infinite term elsewhere does
    not make the tolerance NaN or infinite and let such a term through.
    """
    eps = np.finfo(terms.real.dtype).eps
    return 8 * eps * np.linalg.norm(np.where(np.isfinite(terms), terms, 0), axis=-1)


def pack(rfft_output):
    """Return the packed float32 words of np.fft.rfft(signal) for a signal of even length.

    rfft_output: N/2+1 complex terms (at least 2) along the last axis, the
    last the Nyquist term; an N-D array is a stack of spectra, each packed
    apart. The imaginary parts of the zero-frequency and Nyquist terms, 0
    for a real signal of even length, are dropped; every other part is
    rounded to float32. Raises ValueError for fewer than 2 terms, and for
    a first or last term whose imaginary part is not 0 within the precision
    of its dtype, as the rfft of an odd number of samples has: transform an
    even length, or pad to one with np.fft.rfft(x, n=...).
    """
    return packed(rfft_output, "pack")


def packed(rfft_output, function):
    """pack's work, its errors naming rodalume.`function`."""
    terms = np.asarray(rfft_output)
    if terms.ndim < 1 or terms.shape[-1] < 2:
        raise ValueError("rodalume.%s: expected the rfft of an even-length signal (at least 2 terms along "
                         "the last axis), not an array of shape %s" % (function, terms.shape))
    if terms.dtype.kind == "c" and terms.size:
        ends = np.abs(terms[..., [0, -1]].imag).max(axis=-1)
        # Not `ends > tolerance`: a NaN imaginary part, which numpy's rfft never
        # gives these terms, is refused as well.
        if not np.all(ends <= _imaginary_tolerance(terms)):
            _refuse_other_axis(terms, function)
            raise ValueError("rodalume.%s: the first or last term has an imaginary part, so these are not "
                             "the rfft terms of an even number of samples, which the packed layout holds: "
                             "transform an even length, or pad to one with np.fft.rfft(x, n=len(x) + 1)" % function)
    words = np.empty(terms.shape[:-1] + (2 * (terms.shape[-1] - 1),), dtype=np.float32)
    words[..., 0] = terms[..., 0].real
    words[..., 1] = terms[..., -1].real
    words[..., 2::2] = terms[..., 1:-1].real
    words[..., 3::2] = terms[..., 1:-1].imag
    return words


def _refuse_other_axis(terms, function):
    """A ValueError naming the axis the spectra lie along, when it is another than the last: an rfft
    taken along it (np.fft.rfft(a, axis=0)) has real first and last terms there."""
    for axis in range(terms.ndim - 1):
        if terms.shape[axis] < 2:
            continue
        ends = np.abs(np.take(terms, [0, -1], axis=axis).imag).max(axis=axis)
        if np.all(ends <= 8 * np.finfo(terms.real.dtype).eps * np.linalg.norm(terms, axis=axis)):
            raise ValueError("rodalume.%s: the spectra lie along axis %d, not the last: a stack of spectra "
                             "holds each along its last axis, so take the rfft with axis=-1 or pass "
                             "np.moveaxis(spectrum, %d, -1)" % (function, axis, axis))


def unpack(words):
    """Return the N/2+1 complex terms (complex128) held by N packed words, along the last axis.

    The zero-frequency and Nyquist terms come back with imaginary part 0.
    complex128 holds every float32 exactly, so np.fft.irfft on the result
    adds no rounding of its own. Raises ValueError for anything but an even
    count of at least 2 words along the last axis.
    """
    words = np.asarray(words)
    if words.ndim < 1 or words.shape[-1] < 2 or words.shape[-1] % 2:
        raise ValueError("rodalume.unpack: expected an even count of at least 2 words along the last axis, "
                         "not an array of shape %s" % (words.shape,))
    return terms_of(words, np.complex128)


def terms_of(words, dtype):
    """The terms of checked words (an even count of at least 2 along the last axis) as complex `dtype`."""
    terms = np.empty(words.shape[:-1] + (words.shape[-1] // 2 + 1,), dtype=dtype)
    terms[..., 0] = words[..., 0]
    terms[..., -1] = words[..., 1]
    terms[..., 1:-1].real = words[..., 2::2]
    terms[..., 1:-1].imag = words[..., 3::2]
    return terms
