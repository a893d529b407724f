"""What a run reports, as Python data: its figures and its warnings, each warning also issued
through Python's warnings module in the module's own category, its remedy worded as Python calls
are (water_level=60 where the tool says --water-level=60) from the value the library gives."""
import dataclasses
import math
import warnings
from typing import Optional, Tuple

from . import _native

# Where the words of a run came from, which decides how a remedy of the byte
# order is worded: arrays in memory are swapped, files read in the other order.
ARRAYS = "arrays"
FILES = "files"


class RodalumeWarning(RuntimeWarning):
    """A warning of a run: the category rodalume issues each with, and the data it holds.

    cause: a fixed identifier, the same as the tool's --json gives:
        'zero_terms', 'nan_words', 'nonfinite_output', ...
    count: how many terms or words it concerns; 1 for a single fact.
    about: 'input' or 'output': the file the tool names with it.
    message: the text, in Python's spelling (also str() of the warning).
    tool_message: the library's text of the fact, as the tool prints it after
        'rodalume: FILE: warning: ' but for the remedy each words its own way.
    """

    def __init__(self, message, cause, count, about, tool_message):
        super().__init__(message)
        self.message = message
        self.cause = cause
        self.count = count
        self.about = about
        self.tool_message = tool_message

    def _fields(self):
        return self.message, self.cause, self.count, self.about, self.tool_message

    def __reduce__(self):
        return type(self), self._fields()

    # Data: equal when every field is, as Results compare.
    def __eq__(self, other):
        return type(other) is type(self) and other._fields() == self._fields()

    def __hash__(self):
        return hash(self._fields())

    def __repr__(self):
        return "rodalume.RodalumeWarning(cause=%r, count=%d)" % (self.cause, self.count)


@dataclasses.dataclass(frozen=True)
class Result:
    """What a run did: the summary the tool prints, as fields.

    peak: the peak magnitude of the reciprocal before scaling.
    factor: the final factor every word was multiplied by.
    water_level: the water level asked for, in dB; None when off.
    water_level_value: the magnitude smaller ones were raised to; None when off.
    raised_terms: complex terms the water level raised.
    raised_real_words: of the two real words, how many the water level raised.
    water_level_note: the note the tool prints on the water level after
        'rodalume: note: '; '' when off.
    nonfinite_words: output words that are NaN or infinite.
    warnings: the run's warnings (rodalume.RodalumeWarning), in the order the
        tool prints them; each was also issued with warnings.warn.
    kernel: the arithmetic kernel that ran, such as 'avx2'.
    threads: the threads the run used.
    """
    peak: float
    factor: float
    water_level: Optional[float]
    water_level_value: Optional[float]
    raised_terms: int
    raised_real_words: int
    water_level_note: str
    nonfinite_words: int
    warnings: Tuple[RodalumeWarning, ...]
    kernel: str
    threads: int


def result_of(summary, norm, words_from):
    """The Result of the library's summary (a dict from the native module) of a run given `norm`,
    on words from ARRAYS or FILES, which the remedy of the byte order names."""
    fields = dict(summary)
    fields["warnings"] = tuple(
        RodalumeWarning(_spelled(cause, text, remedy, summary, norm, words_from), cause, count, about, text)
        for cause, count, about, text, remedy in summary["warnings"])
    return Result(**fields)


def issue(result, stacklevel):
    """Issues each warning of `result` with warnings.warn, `stacklevel` frames above the caller."""
    for warning in result.warnings:
        warnings.warn(warning, stacklevel=stacklevel + 1)


def mark_replaced(error):
    """Marks `error`, raised after a run's output was put in place, as coming with the output replaced: the
    attribute output_replaced, which callers test, and a note, which a traceback shows."""
    try:
        error.output_replaced = True
        error.add_note("rodalume: the output was already replaced when this was raised")
    except (AttributeError, TypeError):
        pass


# How each remedy the library's table names is worded here, from the value it
# gives: a keyword every call that warns of it takes, or the array's method.
REMEDIES = {
    "water_level": lambda db, words_from: ("try water_level=%d to raise the smallest magnitudes before inverting "
                                           "them" % round(db)),
    "byte_order": lambda order, words_from: ("try byte_order=%r" % order if words_from == FILES
                                             else "try words.byteswap()"),
}


# The remedy the library's table names for each cause: '', 'water_level' or 'byte_order'.
_REMEDY_OF = {id: remedy for id, _, _, remedy in _native.causes()}


def _spelled(cause, text, remedy, summary, norm, words_from):
    """The warning in Python's spelling: the library's fact, its remedy in Python's terms, and norm
    where the tool says the factor given."""
    if remedy is not None:
        return "%s: %s" % (text, REMEDIES[_REMEDY_OF[cause]](remedy, words_from))
    if cause == "zero_factor":
        return "norm is 0"
    if cause == "factor_not_finite":
        return "norm is %s" % ("NaN" if math.isnan(norm) else "infinite")
    if cause == "final_factor_not_finite":
        peak, factor = summary["peak"], summary["factor"]
        what = "the final factor is %s" % ("NaN" if math.isnan(factor) else "infinite")
        if math.isnan(peak):
            return what + ", as the peak is NaN"
        if peak == 0:
            return what + ", as the peak is 0 (no term or first word with a finite, nonzero reciprocal)"
        return what + ": norm is too large for the peak"
    return text
