"""Each warning of a run is issued through Python's warnings, in the module's category and Python's
spelling, and kept in the run's Result."""
import pickle
import re
import subprocess
import sys
import warnings

import numpy as np
import pytest

import rodalume

ZEROS = np.array([1, 0, 0, 0, 1, 1], dtype=np.float32)


def test_a_run_issues_each_warning_of_its_result_in_the_modules_category():
    with pytest.warns(rodalume.RodalumeWarning) as caught:
        inverse, result = rodalume.invert(ZEROS)
    assert issubclass(rodalume.RodalumeWarning, RuntimeWarning)
    assert [w.message for w in caught] == list(result.warnings)
    assert [w.cause for w in result.warnings] == ["water_level_suggested", "nonfinite_output", "zero_terms",
                                                  "second_word", "infinite_peak", "final_factor_zero"]
    assert all(w.filename == __file__ for w in caught), "the warning names the caller's line"
    assert pickle.loads(pickle.dumps(result)) == result


def test_every_warning_shows_under_w_always_and_an_error_filter_raises():
    # Before, a run gave inf and NaN with no Python warning at all.
    code = "import rodalume; rodalume.invert([1.0, 0, 0, 0, 1, 1])"
    run = subprocess.run([sys.executable, "-W", "always", "-c", code], capture_output=True, text=True, check=True)
    assert run.stderr.count("RodalumeWarning") == 6
    with warnings.catch_warnings():
        warnings.simplefilter("error", rodalume.RodalumeWarning)
        with pytest.raises(rodalume.RodalumeWarning, match="water_level=60"):
            rodalume.invert(ZEROS)


# (words, norm, the cause, its Python spelling, the library's text of the fact)
SPELLINGS = [
    (ZEROS, 1.0, "water_level_suggested", "try water_level=60 to raise", "zero or too small to square"),
    (np.array([1, 1, 1e-9, 0, 1e20, 0], np.float32), 1.0, "water_level_suggested", "try water_level=25 to",
     "dB below the largest"),
    (np.ones(4, np.float32), 0.0, "zero_factor", "norm is 0", "the factor given is 0"),
    (np.ones(4, np.float32), np.nan, "factor_not_finite", "norm is NaN", "the factor given is NaN"),
    (np.ones(4, np.float32), np.inf, "factor_not_finite", "norm is infinite", "the factor given is infinite"),
    (np.full(4, 1e3, np.float32), 1e38, "final_factor_not_finite", "the final factor is infinite: norm is too large",
     "the final factor is infinite: the factor given is too large"),
]


@pytest.mark.parametrize("words, norm, cause, python, tool", SPELLINGS)
def test_warnings_name_the_keywords_of_python_not_the_tools_options(words, norm, cause, python, tool):
    with pytest.warns(rodalume.RodalumeWarning):
        _, result = rodalume.invert(words, norm)
    warning, = [w for w in result.warnings if w.cause == cause]
    assert python in warning.message and python in str(warning)
    assert tool in warning.tool_message
    assert "--" not in warning.message and "factor given" not in warning.message


def test_the_byte_order_hint_names_the_keyword_and_the_other_order(tmp_path):
    words = np.random.default_rng(5).normal(size=256).astype(np.float32)
    host = "little" if np.little_endian else "big"
    other = "big" if np.little_endian else "little"
    for written, read, hint in [(other, "native", other), (host, other, host), (other, host, other)]:
        rodalume.write(tmp_path / "in.fft", words, written)
        with pytest.warns(rodalume.RodalumeWarning, match="try byte_order='%s'$" % hint) as caught:
            rodalume.invert_file(tmp_path / "in.fft", tmp_path / "out.fft", byte_order=read)
        assert caught[0].message.cause == "byte_order"
        assert caught[0].message.tool_message.endswith("would not be in the other byte order")


def test_the_byte_order_hint_of_an_array_names_byteswap_which_clears_it():
    words = np.random.default_rng(5).normal(size=256).astype(np.float32).byteswap()
    with pytest.warns(rodalume.RodalumeWarning, match=r"try words\.byteswap\(\)$"):
        rodalume.invert(words)
    with warnings.catch_warnings():
        warnings.simplefilter("error", rodalume.RodalumeWarning)
        rodalume.invert(words.byteswap())


def test_a_stack_warns_for_each_spectrum_that_earns_it():
    stack = np.ones((3, 4), np.float32)
    stack[[0, 2], 1] = 0
    with pytest.warns(rodalume.RodalumeWarning) as caught:
        _, results = rodalume.invert(stack)
    assert [len(r.warnings) for r in results] == [2, 0, 2]
    assert [w.message for w in caught] == list(results[0].warnings) + list(results[2].warnings)


# The library's table: (about, strict, remedy) by cause.
TABLE = {id: (about, strict, remedy) for id, about, strict, remedy in rodalume._native.causes()}

# Words (or a file's bytes) and a norm that earn each cause.
ORDINARY = (1 + 0.37 * (np.arange(256) % 11)).astype(np.float32)
CAUSES = [
    ("trailing_partial_word", np.ones(4, np.float32).tobytes() + b"x", 1.0),
    ("byte_order", ORDINARY.byteswap(), 1.0),
    ("water_level_suggested", np.array([1, 0, 0, 0, 1, 1], np.float32), 1.0),
    ("water_level_suggested", np.array([1, 1, 1e-15, 0], np.float32), 1.0),
    ("nonfinite_output", np.array([1, 0, 0, 0, 1, 1], np.float32), 1.0),
    ("zero_terms", np.array([1, 1, 0, 0], np.float32), 1.0),
    ("tiny_terms", np.array([1, 1, 1e-20, 0], np.float32), 1.0),
    ("huge_terms", np.array([1, 1, 1e20, 0], np.float32), 1.0),
    ("nan_words", np.array([1, np.nan, 1, 1], np.float32), 1.0),
    ("infinite_words", np.array([1, np.inf, 1, 1], np.float32), 1.0),
    ("first_word", np.array([0, 1, 1, 1], np.float32), 1.0),
    ("second_word", np.array([1, 0, 1, 1], np.float32), 1.0),
    ("infinite_peak", np.array([0, 1, 1, 1], np.float32), 1.0),
    ("zero_factor", np.ones(4, np.float32), 0.0),
    ("factor_not_finite", np.ones(4, np.float32), np.nan),
    ("final_factor_zero", np.ones(4, np.float32), 0.0),
    ("final_factor_not_finite", np.full(4, 1e3, np.float32), 1e38),
    ("second_word_overflows", np.array([1, 1e-30, 1, 1], np.float32), 1e10),
    ("output_underflow", np.ones(4, np.float32), 1e-39),
]

REMEDY = re.compile(r"try (?:water_level=(\d+)|byte_order='(\w+)'|(words\.byteswap\(\)))")


def _causes(result):
    return {w.cause for w in result.warnings}


@pytest.mark.parametrize("cause, words, norm", CAUSES)
def test_every_cause_through_the_module_names_a_remedy_its_call_takes(tmp_path, cause, words, norm):
    path = tmp_path / "in.fft"
    path.write_bytes(words if isinstance(words, bytes) else words.tobytes())
    runs = {"invert_file": lambda **k: rodalume.invert_file(path, tmp_path / "out.fft", norm, **k)}
    if not isinstance(words, bytes):
        runs["invert"] = lambda **k: rodalume.invert(k.pop("words", words), norm, **k)[1]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", rodalume.RodalumeWarning)
        for call, run in runs.items():
            result = run()
            assert cause in _causes(result), call
            for warning in result.warnings:
                about, _, remedy = TABLE[warning.cause]
                assert warning.about == about
                named = REMEDY.search(warning.message)
                assert bool(named) == bool(remedy), (call, warning.message)
                if not named or warning.cause != cause:
                    continue
                level, order, byteswap = named.groups()
                if level:
                    again = run(water_level=float(level))
                elif order:
                    assert call == "invert_file"
                    again = run(byte_order=order)
                else:
                    assert call == "invert" and byteswap
                    again = run(words=words.byteswap())
                assert cause not in _causes(again), (call, warning.message)


def test_the_strict_causes_invert_file_names_are_the_librarys():
    doc = rodalume.invert_file.__doc__
    strict = doc[doc.index("strict:"):doc.index("progress:")]
    named = {id for id in TABLE if re.search(r"\b%s\b" % id, strict)}
    assert named == {id for id, (_, refused, _) in TABLE.items() if refused}
