"""A spectrum in pieces: split anywhere at even offsets, scanned in any order and through pickle,
merged, planned once and applied piece by piece, gives rodalume.invert's words, and its counts merged
and summarized rodalume.invert's Result."""
import copyreg
import dataclasses
import pickle
import warnings

import numpy as np
import pytest

import rodalume
from conftest import bits, with_payload
from test_warnings import SPELLINGS, ZEROS

RNG = np.random.default_rng(1515)


def spectrum(words):
    values = RNG.normal(size=words).astype(np.float32)
    # Zeros, NaNs with payloads and infinities, in several pieces and among the first pair.
    for position, value in [(1, 0.0), (words // 3, with_payload(0x7FC0BEEF)), (words // 2 + 1, np.inf),
                            (words - 2, 0.0), (words - 1, 0.0)]:
        values[position] = value
    return values


def merged(pieces):
    """The pieces (scans or counts) merged in a random order, each through pickle as from another process."""
    pieces = [pickle.loads(pickle.dumps(piece)) for piece in pieces]
    RNG.shuffle(pieces)
    whole = pieces[0]
    for piece in pieces[1:]:
        whole = whole.merge(piece)
    return whole


def random_pieces(words):
    """Even offsets from 0 to words, some pieces empty, in a random order."""
    cuts = np.sort(RNG.integers(0, words // 2 + 1, size=RNG.integers(1, 12))) * 2
    edges = [0, *cuts.tolist(), words]
    pieces = list(zip(edges[:-1], edges[1:]))
    RNG.shuffle(pieces)
    return pieces


@pytest.mark.parametrize("words", [2, 4, 1000, 65538])
@pytest.mark.parametrize("keywords", [{}, {"norm": 3.5}, {"unscaled": True}, {"water_level": 30.0}])
def test_pieces_give_the_words_of_invert(words, keywords):
    whole = spectrum(words) if words > 4 else RNG.normal(size=words).astype(np.float32)
    expected, result = rodalume.invert(whole, **keywords)
    for _ in range(5):
        pieces = random_pieces(words)
        # Each scan goes through pickle, as to another process, and merging is done in a random order.
        scans = [pickle.loads(pickle.dumps(rodalume.scan(whole[start:end], start))) for start, end in pieces]
        RNG.shuffle(scans)
        merged = scans[0]
        for scan in scans[1:]:
            merged = merged.merge(scan)
        assert (merged.words, merged.end) == (words, words)
        plan = pickle.loads(pickle.dumps(rodalume.plan(merged, **keywords)))
        assert bits([plan.peak, plan.factor]).tolist() == bits([result.peak, result.factor]).tolist()

        output = np.full_like(whole, np.nan)
        for start, end in pieces:
            rodalume.apply(plan, whole[start:end], start, out=output[start:end])
        assert np.array_equal(bits(output), bits(expected))


def comparable(result):
    """The Result's fields, its peak and factor as bits (NaN is not equal to itself), and threads, which a summary
    of pieces does not know, as 0."""
    return dataclasses.replace(result, peak=int(bits(result.peak)), factor=int(bits(result.factor)), threads=0)


# (words, keywords): the warnings' own spectra, each earning its causes in its order; spectra with NaNs,
# infinities and zeros in several pieces; and one of three sub-runs of an apply call, each with a NaN, an
# infinity or a zero, whose counts must all be merged into the call's.
SUMMARIZED = [
    (ZEROS, {}),
    (ZEROS, {"water_level": 40.0}),
    *[(words, {"norm": norm}) for words, norm, *_ in SPELLINGS],
    (RNG.normal(size=2).astype(np.float32), {"unscaled": True}),
    (spectrum(1000), {"norm": 3.5}),
    (spectrum(65538), {"water_level": 30.0}),
    (spectrum(2 * 2**21 + 6), {}),
]


@pytest.mark.parametrize("whole, keywords", SUMMARIZED)
def test_counts_of_the_pieces_summarize_to_the_result_of_invert(whole, keywords):
    expected_words, expected = rodalume.invert(whole, **keywords)
    for pieces in [random_pieces(len(whole)), [(0, len(whole))]]:
        scan = merged([rodalume.scan(whole[start:end], start) for start, end in pieces])
        plan = rodalume.plan(scan, **keywords)
        output = np.full_like(whole, np.nan)
        counts = [rodalume.apply_counted(plan, whole[start:end], start, out=output[start:end])[1]
                  for start, end in pieces]
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = rodalume.summarize(scan, plan, merged(counts))
        assert comparable(result) == comparable(expected) and result.threads == 0
        assert [w.message for w in caught] == list(result.warnings)
        assert all(w.filename == __file__ for w in caught), "the warning names the caller's line"
        assert np.array_equal(bits(output), bits(expected_words))


def test_a_summary_has_no_byte_order_hint_but_what_the_words_earn_as_they_read():
    swapped = np.random.default_rng(5).normal(size=256).astype(np.float32).byteswap()
    _, expected = rodalume.invert(swapped)
    scan = rodalume.scan(swapped, 0)
    plan = rodalume.plan(scan)
    result = rodalume.summarize(scan, plan, rodalume.apply_counted(plan, swapped, 0)[1])
    assert [w.cause for w in expected.warnings][0] == "byte_order"
    assert [w.cause for w in result.warnings] == ["water_level_suggested"] + [w.cause for w in expected.warnings][1:]


# Pieces of 100 words applied, and how each case gets the cover wrong.
WRONG_COVERS = [
    ([(0, 40), (60, 100)], "hold 80 words but span 100"),
    ([(0, 40), (40, 60), (60, 100), (40, 60)], "hold 120 words but span 100"),
    ([(0, 40), (40, 60), (40, 60), (80, 100)], "not once each"),
    ([(0, 40), (0, 40), (40, 100)], "the piece at offset 0 2 times"),
    ([(0, 40), (40, 60)], "the merged counts span 60 words, the plan 100"),
]


@pytest.mark.parametrize("applied, message", WRONG_COVERS)
def test_counts_of_a_piece_missing_or_applied_twice_are_refused(applied, message):
    whole = spectrum(100)
    scan = rodalume.scan(whole, 0)
    plan = rodalume.plan(scan)
    counts = merged([rodalume.apply_counted(plan, whole[start:end], start)[1] for start, end in applied])
    with pytest.raises(ValueError, match="rodalume_summarize: .*" + message):
        rodalume.summarize(scan, plan, counts)


def test_a_piece_missing_or_merged_twice_is_refused():
    whole = spectrum(100)
    first, second = rodalume.scan(whole[:40], 0), rodalume.scan(whole[40:], 40)
    with pytest.raises(ValueError, match="rodalume_plan_spectrum"):
        rodalume.plan(second)
    with pytest.raises(ValueError, match="rodalume_plan_spectrum"):
        rodalume.plan(first.merge(second).merge(second))
    assert rodalume.plan(second.merge(first)).words == 100


def test_a_piece_past_the_spectrums_end_is_refused():
    whole = spectrum(100)
    plan = rodalume.plan(rodalume.scan(whole, 0))
    with pytest.raises(ValueError, match="rodalume_apply"):
        rodalume.apply(plan, whole[:10], 96)


def test_pickles_not_made_by_the_library_are_refused():
    scan = rodalume.scan(spectrum(10), 0)
    rebuild, (state,) = scan.__reduce__()
    assert rebuild is rodalume.Scan
    with pytest.raises(ValueError, match="not made by this library"):
        rodalume.Scan(state[:-1])
    forged = bytearray(state)
    forged[0] ^= 0xFF
    with pytest.raises(ValueError):
        rodalume.plan(rodalume.Scan(bytes(forged)))


class Stateless:
    """Pickles as an object of `kind` without state, as a pickle made by hand can (protocol 1, whose
    __newobj__ is a plain call)."""

    def __init__(self, kind):
        self.kind = kind

    def __reduce__(self):
        return copyreg.__newobj__, (self.kind,)


@pytest.mark.parametrize("kind", [rodalume.Scan, rodalume.Plan, rodalume.Counts])
def test_objects_without_state_are_zeros_that_every_call_refuses(kind):
    # Before, these showed the stale heap memory of a freed object.
    scan = rodalume.scan(spectrum(10), 0)
    plan = rodalume.plan(scan)
    counts = rodalume.apply_counted(plan, spectrum(10), 0)[1]
    for _ in range(3):
        rodalume.plan(rodalume.scan(spectrum(10), 0))
        for empty in [kind.__new__(kind), pickle.loads(pickle.dumps(Stateless(kind), protocol=1)), kind()]:
            assert empty.__reduce__()[1][0] == bytes(len(empty.__reduce__()[1][0]))
            # Reading them is refused as well: their bytes were not made by the library.
            with pytest.raises(ValueError, match="not made by"):
                empty.words
            with pytest.raises(ValueError, match="not made by"):
                if kind is rodalume.Scan:
                    rodalume.plan(empty)
                elif kind is rodalume.Plan:
                    rodalume.apply(empty, spectrum(10), 0)
                else:
                    rodalume.summarize(scan, plan, empty)
            if kind is rodalume.Counts:
                with pytest.raises(ValueError, match="not made by"):
                    counts.merge(empty)
    assert pickle.loads(pickle.dumps(plan)).__reduce__() == plan.__reduce__()
