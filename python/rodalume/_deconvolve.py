"""rodalume.deconvolve: a signal blurred by a known filter, unblurred, with numpy's FFTs around
the module's inverse; and the water level a recording calls for, from the library."""
import collections
import numbers

import numpy as np

from . import _invert, _layout, _native

WaterLevelAdvice = collections.namedtuple("WaterLevelAdvice", ["water_level", "noise_floor"])
WaterLevelAdvice.__doc__ = """What rodalume.advise_water_level found in a recording.

water_level: the level in dB to deconvolve with, or None where the plain
    inverse is best (what suggest_water_level returns).
noise_floor: the recording's noise floor, a magnitude of the terms of
    np.fft.rfft(y, n): what they come to where only noise is.
"""


def deconvolve(y, h, *, water_level=None, n=None):
    """deconvolve(y, h, *, water_level=None, n=None) -> numpy.ndarray

    The signal x whose full linear convolution with the filter h is y, that
    is len(y) - len(h) + 1 samples (float64): y and h are transformed with
    np.fft.rfft at one even length n of at least len(y), so that their
    circular convolution is the linear one; y's spectrum is multiplied by
    rodalume.invert's unscaled 1/H and transformed back.

    y, h: real signals (arrays or lists), h no longer than y. An N-D array is
        a stack along its last axis, as for invert: stacks of y and h
        broadcast against each other (one filter for many signals, or each
        signal its own filter).
    water_level: None for the plain 1/H; decibels (finite, 0 or more) to
        raise the filter's magnitudes further below its largest to that
        level first, which keeps noise from being amplified where the filter
        is weak, at the price of the detail it weakened; "auto" for the level
        rodalume.suggest_water_level reads from each recording (None where
        the plain inverse is best).
    n: the transform length, even and at least len(y); None for the least
        such length whose only prime factors are 2, 3 and 5, which numpy
        transforms fast (a length of twice a large prime is many times
        slower).

    1/H is computed in float32 as the file format holds it, so a noise-free
    y gives x back within float32 precision. A filter whose spectrum reaches
    zero has no inverse: invert's warnings (rodalume.RodalumeWarning) say so,
    and x is not finite; a water level then gives one. No other warning
    comes from it (numpy's own on the non-finite values are kept quiet).
    Raises ValueError for an h longer than y, an empty signal, an n that is
    odd or too short or a water level out of range; TypeError for signals
    that are not real and a water level that is no number, None or "auto".
    """
    y, h = _signal(y, "y", "deconvolve"), _signal(h, "h", "deconvolve")
    auto = _water_level_kind(water_level)
    n = _length(y, h, n, "deconvolve")
    with np.errstate(all="ignore"):
        Y = np.fft.rfft(y, n)
        H = np.fft.rfft(h, n)
        if auto:
            Y, H = np.broadcast_arrays(Y, H)
            inverse = np.empty(H.shape, dtype=np.complex128)
            for index in np.ndindex(H.shape[:-1]):
                level, _ = _advised(Y[index], H[index])
                inverse[index] = _invert.run(H[index], 1.0, True, level, None, None, stacklevel=2)[0]
        else:
            inverse, _ = _invert.run(H, 1.0, True, water_level, None, None, stacklevel=2)
        return np.fft.irfft(Y * inverse, n)[..., :y.shape[-1] - h.shape[-1] + 1]


def suggest_water_level(y, h, *, n=None):
    """suggest_water_level(y, h, *, n=None) -> float or None

    The water level, in dB, to deconvolve the recording y (the filter h's
    output, plus noise) with: deconvolve(y, h, water_level=...) with it has
    the least expected error, or None where the plain inverse has less.
    deconvolve(y, h, water_level="auto") uses it. y, h and n as for
    deconvolve, 1-D; the library reads both spectra.

    The method (the C library's rodalume_suggest_water_level): the error of
    the deconvolved signal is, term by term, the noise over |H| where the
    level leaves the filter as it is, and where it raises |H| to the level
    the signal lost plus the noise over the level. The recording's noise
    floor is read where the recording is weakest (its lowest tenth,
    averaged over runs of 16 terms, or the terms where the filter is
    weakest) and, unless the recording stays flat where the filter is
    weakest (over the weakest hundredth or thousandth of the terms), from
    how far it stands above |H| times the signal's envelope (the median of
    |Y| / |H| over neighbouring terms), less twice that
    estimate's standard error: a signal that drowns the noise everywhere
    then gets the plain inverse or a high level. The signal is read where
    the recording stands clear of the floor; the level of 0, 0.5, 1, ... dB
    whose error is the least is advised. It assumes white noise, or noise
    whose spectrum is smooth where the filter is weak, and a signal whose
    spectrum is unrelated to the filter's fine structure.
    """
    return advise_water_level(y, h, n=n).water_level


def advise_water_level(y, h, *, n=None):
    """advise_water_level(y, h, *, n=None) -> WaterLevelAdvice

    suggest_water_level's level, and the noise floor it read from the
    recording (a magnitude of np.fft.rfft(y, n)'s terms), to draw against
    the recording's spectrum and the filter's gain.
    """
    y, h = _signal(y, "y", "suggest_water_level"), _signal(h, "h", "suggest_water_level")
    if y.ndim != 1 or h.ndim != 1:
        raise ValueError("rodalume.suggest_water_level: y and h must be 1-D, not of shapes %s and %s"
                         % (y.shape, h.shape))
    n = _length(y, h, n, "suggest_water_level")
    return WaterLevelAdvice(*_advised(np.fft.rfft(y, n), np.fft.rfft(h, n)))


def _advised(Y, H):
    return _native.suggest_water_level(_layout.packed(Y, "suggest_water_level"),
                                       _layout.packed(H, "suggest_water_level"))


def fast_length(length):
    """The least even n of at least `length` whose only prime factors are 2, 3 and 5."""
    best = 2 * length + 2
    power5 = 2
    while power5 < best:
        power35 = power5
        while power35 < best:
            candidate = power35
            while candidate < length:
                candidate *= 2
            best = min(best, candidate)
            power35 *= 3
        power5 *= 5
    return best


def _length(y, h, n, function):
    length, taps = y.shape[-1], h.shape[-1]
    if taps > length:
        raise ValueError("rodalume.%s: h (%d samples) is longer than y (%d): y must hold the whole "
                         "convolution, len(x) + len(h) - 1 samples" % (function, taps, length))
    if n is None:
        return fast_length(length)
    if n % 2 or n < length:
        raise ValueError("rodalume.%s: n must be even and at least len(y) = %d, not %d" % (function, length, n))
    return n


def _water_level_kind(water_level):
    """True for "auto"; a TypeError naming the keyword for anything but a number, None or "auto"."""
    if isinstance(water_level, str) and water_level == "auto":
        return True
    if water_level is None or (isinstance(water_level, numbers.Real) and not isinstance(water_level, bool)):
        return False
    raise TypeError("rodalume.deconvolve: water_level must be a number of decibels, None or \"auto\", not %r"
                    % (water_level,))


def _signal(given, name, function):
    signal = np.asarray(given)
    if signal.dtype.kind not in "fiu" or signal.ndim == 0:
        raise TypeError("rodalume.%s: %s must be a real signal (an array or a list, at least 1-D), "
                        "not %s" % (function, name, "an array of %s" % signal.dtype if signal.ndim else "a scalar"))
    if signal.shape[-1] == 0:
        raise ValueError("rodalume.%s: %s is empty" % (function, name))
    return signal
