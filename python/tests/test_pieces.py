"""A spectrum in pieces: split anywhere at even offsets, scanned in any order and through pickle,
merged, planned once and applied piece by piece, gives rodalume.invert's words."""
import copyreg
import pickle

import numpy as np
import pytest

import rodalume
from conftest import bits, with_payload

RNG = np.random.default_rng(1515)


def spectrum(words):
    values = RNG.normal(size=words).astype(np.float32)
    # Zeros, NaNs with payloads and infinities, in several pieces and among the first pair.
    for position, value in [(1, 0.0), (words // 3, with_payload(0x7FC0BEEF)), (words // 2 + 1, np.inf),
                            (words - 2, 0.0), (words - 1, 0.0)]:
        values[position] = value
    return values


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


@pytest.mark.parametrize("kind", [rodalume.Scan, rodalume.Plan])
def test_objects_without_state_are_zeros_that_every_call_refuses(kind):
    # Before, these showed the stale heap memory of a freed object.
    plan = rodalume.plan(rodalume.scan(spectrum(10), 0))
    for _ in range(3):
        rodalume.plan(rodalume.scan(spectrum(10), 0))
        for empty in [kind.__new__(kind), pickle.loads(pickle.dumps(Stateless(kind), protocol=1)), kind()]:
            assert empty.__reduce__()[1][0] == bytes(len(empty.__reduce__()[1][0]))
            assert empty.words == 0
            with pytest.raises(ValueError, match="not made by"):
                if kind is rodalume.Scan:
                    rodalume.plan(empty)
                else:
                    rodalume.apply(empty, spectrum(10), 0)
    assert pickle.loads(pickle.dumps(plan)).__reduce__() == plan.__reduce__()
