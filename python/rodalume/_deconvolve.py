"""rodalume.deconvolve: a signal blurred by a known filter, unblurred, with numpy's FFTs around
the module's inverse."""
import numpy as np

from . import _invert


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
        is weak, at the price of the detail it weakened.
    n: the transform length, even and at least len(y); None for the least.

    1/H is computed in float32 as the file format holds it, so a noise-free
    y gives x back within float32 precision. A filter whose spectrum reaches
    zero has no inverse: invert's warnings (rodalume.RodalumeWarning) say so,
    and x is not finite; a water level then gives one. Raises ValueError for
    an h longer than y, an empty signal or an n that is odd or too short;
    TypeError for signals that are not real.
    """
    y, h = _signal(y, "y"), _signal(h, "h")
    length, taps = y.shape[-1], h.shape[-1]
    if taps > length:
        raise ValueError("rodalume.deconvolve: h (%d samples) is longer than y (%d): y must hold the whole "
                         "convolution, len(x) + len(h) - 1 samples" % (taps, length))
    if n is None:
        n = length + length % 2
    elif n % 2 or n < length:
        raise ValueError("rodalume.deconvolve: n must be even and at least len(y) = %d, not %d" % (length, n))
    inverse, _ = _invert.run(np.fft.rfft(h, n), 1.0, True, water_level, None, None, stacklevel=2)
    return np.fft.irfft(np.fft.rfft(y, n) * inverse, n)[..., :length - taps + 1]


def _signal(given, name):
    signal = np.asarray(given)
    if signal.dtype.kind not in "fiu" or signal.ndim == 0:
        raise TypeError("rodalume.deconvolve: %s must be a real signal (an array or a list, at least 1-D), "
                        "not %s" % (name, "an array of %s" % signal.dtype if signal.ndim else "a scalar"))
    if signal.shape[-1] == 0:
        raise ValueError("rodalume.deconvolve: %s is empty" % name)
    return signal
