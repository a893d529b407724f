"""rodalume.summarize: the Result of a spectrum run in pieces, from what the pieces gave."""
from . import _native, _results


def summarize(scan, plan, counts):
    """summarize(scan, plan, counts) -> Result

    The Result of a spectrum run in pieces: `scan` the merged scans of all
    its pieces, `plan` the plan made of it, `counts` the merged Counts that
    rodalume.apply_counted gave for all its pieces. The same Result as
    rodalume.invert gives for the whole, its warnings the same causes in
    the same order and each issued with warnings.warn in the category
    rodalume.RodalumeWarning, but for threads, which is 0, and the
    byte-order hint, which needs the words themselves: where invert gives
    that hint first, summarize gives what the words earn as they read (such
    as a water level to try) before the same causes.

    Raises ValueError when the scans or the counts do not cover words 0 up
    to the plan's end once each (a piece missing, or applied or merged
    twice), as far as they can tell, and for a Scan, Plan or Counts not made
    by this library.
    """
    result = result_of(scan, plan, counts)
    _results.issue(result, stacklevel=2)
    return result


def result_of(scan, plan, counts, words_from=_results.ARRAYS):
    """summarize's Result, its warnings not issued, spelled for words from `words_from` (_results.ARRAYS or
    FILES)."""
    return _results.result_of(_native.summarize(scan, plan, counts), plan.norm, words_from)
