"""What invert takes, as the library's words, and its output back in the kind that was given.

A spectrum comes as packed words (real: float32 as they are, any other real
dtype converted to float32 as the file format is) or as the complex rfft
terms of an even number of samples; an N-D array is a stack of spectra
along its last axis. The library reads 1-D C-contiguous aligned native
float32: anything else is copied into that, once.
"""
import numpy as np

from . import _layout


class Spectra:
    """A stack of spectra as a 2-D array of words, with the way back to the caller's kind and shape."""

    def __init__(self, given, function):
        array = np.asarray(given)
        if array.dtype.kind not in "fciu" or array.ndim == 0:
            raise TypeError("rodalume.%s: expected packed float32 words or the complex rfft of an even number "
                            "of samples (a numpy array or a list, at least 1-D), not %s"
                            % (function, _described(given, array)))
        self.batch_shape = array.shape[:-1]
        if array.dtype.kind == "c":
            words = _layout.packed(array, function)
            self._back = lambda out: _layout.terms_of(out, _complex_type(array.dtype))
        else:
            words = np.require(array, np.float32, ["C", "A"])
            # A list's numbers are words: float32 comes back, as the file holds them.
            out_type = np.float64 if isinstance(given, np.ndarray) and array.dtype == np.float64 else np.float32
            self._back = lambda out: out if out.dtype == out_type else out.astype(out_type)
        self.words = words.reshape(int(np.prod(self.batch_shape)), words.shape[-1])

    def output(self, words):
        """The stack of output words `words` (2-D) in the caller's kind and shape."""
        return self._back(words.reshape(self.batch_shape + words.shape[-1:]))

    def results(self, results):
        """One result for a single spectrum, or an object array of them of the batch's shape."""
        if not self.batch_shape:
            return results[0]
        stack = np.empty(len(results), dtype=object)
        stack[:] = results
        return stack.reshape(self.batch_shape)


def _complex_type(dtype):
    # complex64 holds every float32 exactly, as complex128 does; the native
    # byte order either way.
    return np.complex64 if dtype.itemsize == 8 else np.complex128


def _described(given, array):
    if not isinstance(given, np.ndarray):
        return "a %s" % type(given).__name__
    if array.ndim == 0:
        return "a 0-D array"
    return "an array of %s" % array.dtype
