"""rodalume.invert: a spectrum, or a stack of them, in the kind numpy users hold."""
import numpy as np

from . import _native, _results
from ._spectra import Spectra


def invert(spectrum, norm=1.0, *, unscaled=False, water_level=None, threads=None, out=None):
    """invert(spectrum, norm=1.0, *, unscaled=False, water_level=None, threads=None, out=None)
    -> (numpy.ndarray, Result)

    The reciprocal of a spectrum, scaled so that its peak magnitude equals
    norm: the same words, NaN payloads included, as the rodalume tool writes
    for the same words and options.

    spectrum: a numpy array or a list, in either of two kinds, and given back
        in the same kind:
        - packed words in the layout of a real FFT (two real words, then
          complex terms, real part first), an even count of at least 2:
          float32 as they are; any other real dtype converted to float32 as
          the file format holds them (rounded, and beyond float32's range
          infinite), the output then float64 for float64 and float32 else.
        - the complex rfft of an even number of samples, np.fft.rfft(x) for
          len(x) even: N/2+1 terms, the first and last real within the
          precision of their dtype (the rfft of an odd number of samples is
          refused: pad it to an even n). The output is the complex 1/H in the
          same layout, complex64 for complex64 and complex128 else; its words
          are the float32 words the tool writes for rodalume.pack(spectrum).
        Any byte order and strides: copied then. 1-D C-contiguous aligned
        native float32 is never copied. An N-D array is a stack of spectra
        along its last axis, each inverted apart with its own peak, factor
        and result.
    norm: the peak magnitude to scale to, rounded to float32 as the tool rounds
        its NORM. 0, NaN and infinities are taken, and earn warnings.
    unscaled: the final factor is exactly 1 (the plain 1/z); norm must stay 1.
    water_level: decibels (finite, 0 or more): magnitudes further below the
        largest are raised to that level first, as with --water-level.
    threads: 1 to 1024; None for one per core. The words never depend on it.
    out: for float32 words only, a C-contiguous native float32 array of the
        same shape to write to, which may be spectrum itself (in place) but
        must not otherwise overlap it; None for a new one.

    Returns the output array and a rodalume.Result, or for a stack an object
    array of Results of the stack's shape (the output's shape less its last
    axis). Each warning of a run is also issued with warnings.warn, in the
    category rodalume.RodalumeWarning. Raises ValueError for an odd count or
    one below 2, or options out of range; TypeError for what is no spectrum.
    Releases the GIL while it works. Ctrl-C stops a long run soon (at the
    library's next progress tick, ten times a second) and raises
    KeyboardInterrupt, as it does any exception a signal handler raises; out,
    when given (or spectrum, in place), may then be written in part.
    """
    return run(spectrum, norm, unscaled, water_level, threads, out, stacklevel=2)


def run(spectrum, norm, unscaled, water_level, threads, out, stacklevel):
    """invert's work, its warnings issued `stacklevel` frames above this one's caller."""
    spectra = Spectra(spectrum, "invert")
    outputs = _outputs(spectra, spectrum, out)
    results = []
    for words, output in zip(spectra.words, outputs):
        _, summary = _native.invert(words, norm, unscaled=unscaled, water_level=water_level, threads=threads,
                                    out=output)
        result = _results.result_of(summary, norm, _results.ARRAYS)
        _results.issue(result, stacklevel + 1)
        results.append(result)
    if out is not None:
        return out, spectra.results(results)
    return spectra.output(outputs), spectra.results(results)


def _outputs(spectra, spectrum, out):
    """The stack of words to write to, one row per spectrum: `out`'s, or new ones."""
    if out is None:
        return np.empty_like(spectra.words)
    if not (isinstance(spectrum, np.ndarray) and spectrum.dtype == np.float32):
        given = ("an array of %s" % spectrum.dtype if isinstance(spectrum, np.ndarray)
                 else "a %s" % type(spectrum).__name__)
        raise TypeError("rodalume.invert: out is for spectra of native float32 words, not %s; leave it None "
                        "for a new output" % given)
    if spectrum.ndim == 1:
        # The library's binding checks it, its overlap with the input too.
        return [out]
    if not isinstance(out, np.ndarray) or out.shape != spectrum.shape or not out.flags.c_contiguous:
        raise TypeError("rodalume.invert: out must be a C-contiguous array of the spectra's shape %s"
                        % (spectrum.shape,))
    # Rows read from a copy may go anywhere; rows read from the caller's
    # array, to the same words or apart from them.
    words = spectra.words
    if np.may_share_memory(out, words) and out.ctypes.data != words.ctypes.data:
        raise ValueError("rodalume.invert: out overlaps the input without being the same words")
    return out.reshape(words.shape)
