#!/usr/bin/python3
"""Which water level deconvolves a recording best, beside the level
rodalume.suggest_water_level reads from the recording and the 25 dB the tool
suggests for a spectrum that spans more than 150 dB.

A speech-like signal is convolved with each filter, white noise is added at
30 to 70 dB SNR, and the recording is deconvolved with the filter's inverse
at fixed water levels from 0 dB up (every 2 dB, then 1 dB around the best),
with none, with 25 dB and with the level rodalume advises ("auto"). The
filters come in two sets: those the method was tuned on (two steep lowpass
filters, two band-limited filters with echoes, a Gaussian blur, the
first difference [1, -0.99999] that spans 106 dB), and filters it was not
(steep and gentle lowpass filters, band-pass filters, echoes, a
reverberation), on a second signal of another seed. The table gives the
filter's span (as the tool measures it, on the single-precision words), the
best fixed level and its SNR, the plain inverse's SNR, the SNR at 25 dB and
at the advised level, and how far "auto" falls below the best of the fixed
levels and the plain inverse, against its target: 1 dB on the tuned set,
2 dB on the others, and 0.5 dB where the plain inverse is best. The SNR of
a result is that of the signal against the result's error, in dB.

The inverse here is numpy's, in double precision, floored as the tool floors
it (magnitudes below the largest times 10^(-DB/20) raised to that, phase
kept): the study is about the level, not the bits. Needs Debian's
python3-numpy and python3-scipy, and the rodalume module (PYTHONPATH=build/python
after make test). Run: /usr/bin/python3 bench/water_level_study.py
"""
import numpy as np
from scipy import signal

import rodalume

RATE = 16000
SAMPLES = 1 << 15
SNRS = (30, 40, 50, 60, 70)


def speech_like(random):
    """Voiced syllables with a gliding pitch and three formants, and a little
    breath noise: a spectrum falling off like speech's."""
    t = np.arange(SAMPLES) / RATE
    pitch = 110 + 25 * np.sin(2 * np.pi * 0.6 * t) + 10 * np.sin(2 * np.pi * 2.3 * t)
    phase = 2 * np.pi * np.cumsum(pitch) / RATE
    formants = ((700, 110), (1200, 140), (2600, 220))
    voiced = np.zeros(SAMPLES)
    for k in range(1, 60):
        frequency = k * pitch
        gain = sum(1 / (1 + ((frequency - f) / width) ** 2) for f, width in formants) / k ** 0.5
        voiced += gain * np.where(frequency < RATE / 2, np.sin(k * phase), 0)
    syllables = 0.5 - 0.5 * np.cos(2 * np.pi * 3.7 * t)
    breath = signal.lfilter([1, -0.9], [1], random.standard_normal(SAMPLES)) * 0.02
    return voiced * syllables + breath


def steep_lowpass():
    return signal.firwin(511, 0.45, window=("kaiser", 14.0))


def equiripple_lowpass():
    return signal.remez(301, [0, 0.2, 0.23, 0.5], [1, 0], weight=[1, 1000])


def band_limited_with_echoes(taps, cutoff, echoes):
    direct = signal.firwin(taps, cutoff, window=("kaiser", 10.0))
    h = np.zeros(taps + max(delay for delay, _ in echoes))
    for delay, gain in echoes:
        h[delay:delay + taps] += gain * direct
    return h


def gaussian_blur():
    taps = np.arange(-48, 49)
    return np.exp(-0.5 * (taps / 8.0) ** 2)


def span_db(h, n):
    """The span the tool's warning measures: the packed single-precision
    words' largest finite magnitude over the smallest the peak weighs (the
    terms' and the first word's)."""
    spectrum = np.fft.rfft(h, n).astype(np.complex64)
    magnitudes = np.abs(spectrum[:-1]).astype(np.float64)
    largest = max(magnitudes.max(), abs(float(spectrum[-1].real)))
    smallest = magnitudes.min()
    return np.inf if smallest == 0 else 20 * np.log10(largest / smallest)


def deconvolve(y, H, level_db):
    magnitude = np.abs(H)
    if level_db is not None:
        floor = magnitude.max() * 10 ** (-level_db / 20)
        H = np.where(magnitude < floor, floor * np.exp(1j * np.angle(H)), H)
    return np.fft.irfft(np.fft.rfft(y, len(y)) / H, len(y))


def snr_db(x, estimate):
    return 10 * np.log10(np.sum(x ** 2) / np.sum((estimate[:len(x)] - x) ** 2))


def reverberation(seed=5, taps=4000, decay_seconds=0.15):
    """A direct path and a tail of random reflections dying away by 60 dB in decay_seconds."""
    t = np.arange(taps) / RATE
    h = np.random.default_rng(seed).standard_normal(taps) * 10 ** (-3 * t / decay_seconds)
    h[0] = 1.0
    return h


def tuned_filters():
    return (("steep lowpass", steep_lowpass()), ("equiripple lp", equiripple_lowpass()),
            ("lowpass, echoes", band_limited_with_echoes(255, 0.6, ((0, 1.0), (331, 0.6), (1187, -0.35),
                                                                    (2400, 0.2)))),
            ("lowpass, echo", band_limited_with_echoes(127, 0.3, ((0, 1.0), (97, 0.8), (800, 0.5)))),
            ("Gaussian blur", gaussian_blur()), ("[1, -0.99999]", np.array([1.0, -0.99999])))


def untuned_filters():
    impulse = np.r_[1.0, np.zeros(1023)]
    return (("gentle lowpass", signal.firwin(31, 0.5)),
            ("steep lp 3 kHz", signal.firwin(801, 3000 / 8000, window=("kaiser", 12.0))),
            ("Butterworth 2k", signal.lfilter(*signal.butter(6, 2000 / 8000), impulse)),
            ("telephone band", signal.firwin(511, [300 / 8000, 3400 / 8000], pass_zero=False,
                                             window=("kaiser", 12.0))),
            ("band 0.6-4 kHz", signal.remez(257, [0, 0.04, 0.0625, 0.25, 0.28, 0.5], [0, 1, 0],
                                            weight=[100, 1, 100])),
            ("echoes", np.r_[1.0, np.zeros(400), 0.5, np.zeros(900), -0.3]),
            ("reverberation", reverberation()),
            ("lp 4k, echoes", band_limited_with_echoes(201, 0.5, ((0, 1.0), (500, 0.5), (1300, 0.3)))))


def best_fixed_level(results, y, H, x, span):
    """The best fixed level: every 2 dB up to the span (200 dB at most), then 1 dB either side."""
    def at(level):
        if level not in results:
            results[level] = snr_db(x, deconvolve(y, H, level))
        return results[level]
    for level in range(0, int(min(span, 200)) + 2, 2):
        at(level)
    best = max(results, key=results.get)
    for level in (best - 1, best + 1):
        if level >= 0:
            at(level)
    return max(results, key=results.get)


def study(name, h, x, random, target):
    """Prints a line per SNR for filter h; returns the lines that missed their target."""
    clean = np.convolve(x, h)
    n = len(clean) + len(clean) % 2
    span = span_db(h, n)
    H = np.fft.rfft(h, n)
    missed = 0
    for snr_in in SNRS:
        noise = random.standard_normal(len(clean)) * np.sqrt(np.mean(clean ** 2)) * 10 ** (-snr_in / 20)
        recording = clean + noise
        y = np.concatenate((recording, np.zeros(n - len(clean))))
        with np.errstate(all="ignore"):
            results = {}
            best = best_fixed_level(results, y, H, x, span)
            plain = snr_db(x, deconvolve(y, H, None))
            at_25 = snr_db(x, deconvolve(y, H, 25))
            advised = rodalume.suggest_water_level(recording, h, n=n)
            auto = snr_db(x, deconvolve(y, H, advised))
        plain_best = plain >= results[best]
        limit = 0.5 if plain_best else target
        below = max(results[best], plain) - auto
        missed += below > limit
        print(f"{name:<16} {span:5.0f} {snr_in:6} {results[best]:8.2f} @{best:3} {plain:8.2f} {at_25:8.2f} "
              f"{auto:8.2f} @{'none' if advised is None else '%5.1f' % advised:>5} {below:6.2f} {limit:5.1f} "
              f"{'ok' if below <= limit else 'MISSED'}")
    return missed


def main():
    print(f"{'filter':<16} {'span':>5} {'SNR in':>6} {'best fixed @ dB':>14} {'plain':>8} {'25 dB':>8} "
          f"{'auto @ dB':>15} {'below':>6} {'limit':>5}")
    missed = 0
    # The tuned set on one signal, the others on a second of another seed; each target in dB.
    for title, seed, filters, target in (("tuned on:", 22, tuned_filters(), 1.0),
                                         ("not tuned on:", 7, untuned_filters(), 2.0)):
        random = np.random.default_rng(seed)
        x = speech_like(random)
        x /= np.sqrt(np.mean(x ** 2))
        print(title)
        for name, h in filters:
            missed += study(name, h, x, random, target)
    print("auto missed its target in %d case%s" % (missed, "" if missed == 1 else "s"))


if __name__ == "__main__":
    main()
