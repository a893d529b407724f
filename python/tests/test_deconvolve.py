"""rodalume.deconvolve against numpy's own deconvolution in double precision."""
import numpy as np
import pytest

import rodalume

RNG = np.random.default_rng(5)


def blur(x, h):
    return np.convolve(x, h)


def double_precision(y, h, n):
    """The same deconvolution with numpy alone, 1/H in double precision."""
    return np.fft.irfft(np.fft.rfft(y, n) / np.fft.rfft(h, n), n)[:len(y) - len(h) + 1]


# (signal length, filter): even and odd lengths of y, and a one-tap filter.
CASES = [(100, np.array([0.5, 0.3, 0.2])), (257, 0.9 ** np.arange(20)), (64, np.array([2.0]))]


@pytest.mark.parametrize("length, h", CASES)
def test_a_noise_free_blur_is_undone_within_float32_precision(length, h):
    x = RNG.normal(size=length)
    y = blur(x, h)
    recovered = rodalume.deconvolve(y, h)
    assert recovered.shape == x.shape and recovered.dtype == np.float64
    # 1/H is rounded to float32 (relative 2**-24 per term) from H rounded so: the error stays within a few
    # float32 units of x's norm, while any wrong term or the padding missed would be off by far more.
    assert np.linalg.norm(recovered - x) <= 8 * 2.0**-24 * np.linalg.norm(x) * np.abs(np.fft.rfft(h)).max() \
        / np.abs(np.fft.rfft(h, len(y) + len(y) % 2)).min()
    assert np.allclose(recovered, double_precision(y, h, len(y) + len(y) % 2), rtol=0, atol=1e-5)


def test_noise_and_a_water_level_against_numpy():
    x = np.zeros(300)
    x[[50, 120, 200]] = [1.0, -0.5, 2.0]
    h = 0.8 ** np.arange(30)
    y = blur(x, h) + RNG.normal(scale=0.05, size=329)
    n = 400
    plain = rodalume.deconvolve(y, h, n=n)
    assert np.allclose(plain, double_precision(y, h, n), rtol=0, atol=1e-4 * np.abs(plain).max())
    # The level caps the inverse's gain at 10 dB above its smallest: numpy's 1/H with magnitudes below
    # the largest over 10**(10/20) raised to that, phase kept.
    H = np.fft.rfft(h, n)
    floor = np.abs(H).max() / 10 ** 0.5
    raised = np.where(np.abs(H) < floor, H / np.abs(H) * floor, H)
    expected = np.fft.irfft(np.fft.rfft(y, n) / raised, n)[:300]
    leveled = rodalume.deconvolve(y, h, water_level=10, n=n)
    assert np.allclose(leveled, expected, rtol=0, atol=1e-4 * np.abs(leveled).max())
    assert not np.allclose(leveled, plain, rtol=0, atol=1e-2 * np.abs(plain).max()), "the level changed nothing"


def test_stacks_broadcast_along_the_last_axis():
    x = RNG.normal(size=(2, 3, 40))
    filters = [np.array([1.0, 0.5]), np.array([1.0, -0.25])]
    y = np.stack([[blur(row, filters[i]) for row in x[i]] for i in range(2)])
    each = rodalume.deconvolve(y, np.stack(filters)[:, None, :])
    assert each.shape == x.shape
    assert np.allclose(each, x, atol=1e-5)
    one = rodalume.deconvolve(y[0], filters[0])
    assert np.array_equal(one, each[0])


@pytest.mark.parametrize("call, error, message", [
    (lambda: rodalume.deconvolve([1.0, 2.0], [1.0, 2.0, 3.0]), ValueError, r"h \(3 samples\) is longer than y"),
    (lambda: rodalume.deconvolve(np.ones(10), [1.0], n=11), ValueError, "n must be even and at least"),
    (lambda: rodalume.deconvolve(np.ones(10), [1.0], n=8), ValueError, "n must be even and at least"),
    (lambda: rodalume.deconvolve([], [1.0]), ValueError, "y is empty"),
    (lambda: rodalume.deconvolve(np.ones(4, complex), [1.0]), TypeError, "y must be a real signal"),
])
def test_bad_signals_are_refused_naming_the_cause(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_filter_without_inverse_warns():
    with pytest.warns(rodalume.RodalumeWarning, match="second word is zero"):
        x = rodalume.deconvolve(np.ones(8), [1.0, 1.0])  # H is 0 at the Nyquist frequency
    assert not np.all(np.isfinite(x))
    assert np.all(np.isfinite(rodalume.deconvolve(np.ones(8), [1.0, 1.0], water_level=40)))


def test_the_default_length_is_the_least_fast_even_one():
    assert [rodalume._deconvolve.fast_length(k) for k in (1, 2, 7, 11, 31, 331305)] == [2, 2, 8, 12, 32, 331776]
    # 2 * 165653 (a prime) is what len(y) + len(y) % 2 would have been; the result does not change.
    x = RNG.normal(size=331306 - 2)
    y = blur(x, np.array([1.0, 0.5, 0.25]))
    assert np.allclose(rodalume.deconvolve(y, [1.0, 0.5, 0.25]), x, atol=1e-4)


def test_only_rodalume_warnings_come_out(recwarn):
    rodalume.deconvolve(np.ones(8), [1.0, 1.0])  # 1/H infinite: numpy's inf * 0 stays quiet
    assert {type(w.message) for w in recwarn} == {rodalume.RodalumeWarning}


def noisy_recording(snr_db, h, seed, broadband=False):
    random = np.random.default_rng(seed)
    t = np.arange(8192)
    # Tones with gliding pitch, whose spectrum leaves room for the noise to show; or white noise, which
    # stands above the noise at every frequency.
    x = (random.normal(size=t.size) if broadband
         else sum(np.sin(k * (0.05 * t + 3 * np.sin(0.002 * t))) / k for k in range(1, 12)))
    clean = np.convolve(x, h)
    return x, clean + random.normal(size=clean.size) * np.sqrt(np.mean(clean ** 2)) * 10 ** (-snr_db / 20)


def snr(x, estimate):
    return 10 * np.log10(np.sum(x ** 2) / np.sum((estimate - x) ** 2))


def test_auto_reads_a_level_from_the_recording_and_uses_it():
    # A first difference spans 106 dB: the plain inverse amplifies the noise at low frequencies.
    h = np.array([1.0, -0.99999])
    x, y = noisy_recording(50, h, 1)
    level = rodalume.suggest_water_level(y, h)
    assert level is not None and 0 <= level <= 106 and level % 0.5 == 0
    advice = rodalume.advise_water_level(y, h)
    assert advice.water_level == level and advice.noise_floor > 0
    auto = rodalume.deconvolve(y, h, water_level="auto")
    assert np.array_equal(auto, rodalume.deconvolve(y, h, water_level=level))
    assert snr(x, auto) > snr(x, rodalume.deconvolve(y, h)) + 10


@pytest.mark.parametrize("broadband", [False, True])
def test_auto_costs_little_where_the_plain_inverse_is_best(broadband):
    # An echo: |H| between 0.4 and 1.6, where a quiet recording gains nothing from a level. A broadband
    # signal hides the noise at every frequency: the floor must not be read from the signal.
    h = np.r_[1.0, np.zeros(50), -0.6]
    for seed in (2, 3, 4):
        for snr_db in (30, 50, 70):
            x, y = noisy_recording(snr_db, h, seed, broadband)
            assert snr(x, rodalume.deconvolve(y, h, water_level="auto")) >= snr(x, rodalume.deconvolve(y, h)) - 0.5


def test_auto_on_stacks_advises_each_recording_apart():
    h = np.array([1.0, -0.99999])
    rows = [noisy_recording(snr_db, h, 3)[1] for snr_db in (30, 70)]
    both = rodalume.deconvolve(np.stack(rows), h, water_level="auto")
    for row, y in zip(both, rows):
        assert np.array_equal(row, rodalume.deconvolve(y, h, water_level="auto"))


@pytest.mark.parametrize("call, error, message", [
    (lambda: rodalume.suggest_water_level(np.ones((2, 8)), [1.0]), ValueError, "must be 1-D"),
    (lambda: rodalume.suggest_water_level(np.ones(8), [0.0]), ValueError, "all 0: it has no inverse"),
    (lambda: rodalume.suggest_water_level(np.r_[np.ones(7), np.nan], [1.0]), ValueError, "recording's word 0 is not finite"),
    (lambda: rodalume.suggest_water_level(np.ones(8), [1.0], n=7), ValueError, "n must be even"),
])
def test_the_advice_refuses_what_it_cannot_read(call, error, message):
    with pytest.raises(error, match=message):
        call()
