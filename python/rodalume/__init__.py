"""rodalume: the reciprocal of a spectrum, to the rodalume tool's bits, on numpy arrays.

A spectrum is numpy's rfft of an even number of samples, or the same terms
as float32 words in the packed layout of a real FFT: word 0 is the
zero-frequency term's real value, word 1 the Nyquist term's, then for
k = 1 .. N/2-1 the real and imaginary parts of term k. rodalume.invert
takes either and gives back the same kind; an N-D array is a stack of
spectra along its last axis.

    import numpy as np, rodalume
    x = rodalume.deconvolve(y, h)                      # signal in, signal out
    x = rodalume.deconvolve(y, h, water_level="auto")  # a noisy recording: the level read from it
    inverse, result = rodalume.invert(np.fft.rfft(h, n), unscaled=True)   # 1/H

Each warning of a run is issued with warnings.warn in the category
rodalume.RodalumeWarning (a RuntimeWarning), and kept in the run's Result.

For a spectrum held in pieces (dask chunks, several processes or machines,
pieces arriving over time): rodalume.scan each piece, merge the scans, make
one rodalume.plan, and rodalume.apply it to each piece; the words are the
same as rodalume.invert gives for the whole. rodalume.apply_counted gives
the piece's Counts too: merged, rodalume.summarize makes of them the Result
rodalume.invert gives.

Files: rodalume.read and rodalume.write move words between arrays and
spectrum files; rodalume.invert_file is the tool's whole file-to-file run.
help(rodalume.invert) is the reference.
"""
from ._deconvolve import WaterLevelAdvice, advise_water_level, deconvolve, suggest_water_level
from ._files import invert_file, read, write
from ._invert import invert
from ._layout import pack, unpack
from ._native import Counts, Plan, Scan, StrictError, apply, apply_counted, plan, scan, version
from ._pieces import summarize
from ._results import Result, RodalumeWarning

__version__ = version()

__all__ = ["Counts", "Plan", "Result", "RodalumeWarning", "Scan", "StrictError", "WaterLevelAdvice",
           "advise_water_level", "apply", "apply_counted", "deconvolve", "invert", "invert_file", "pack", "plan",
           "read", "scan", "suggest_water_level", "summarize", "unpack", "version", "write"]
