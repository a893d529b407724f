#!/usr/bin/python3
"""Which water level deconvolves a recording best, beside the level rodalume
suggests for a spectrum that spans more than 150 dB.

For each filter (two steep lowpass filters, two band-limited filters with
echoes, a Gaussian blur) and each recording SNR, a speech-like signal is convolved with
the filter, noise is added, and the recording is deconvolved with the
filter's inverse at water levels from 0 to 200 dB and without one. The table
gives the filter's span (as the tool measures it, on the single-precision
words), the best level and its SNR, the plain inverse's SNR, and how far
below the best each candidate level's SNR falls: the SNR of a result is that
of the signal against the result's error, in dB.

The inverse here is numpy's, in double precision, floored as the tool floors
it (magnitudes below the largest times 10^(-DB/20) raised to that, phase
kept): the study is about the level, not the bits. Needs Debian's
python3-numpy and python3-scipy. Run: /usr/bin/python3 bench/water_level_study.py
"""
import numpy as np
from scipy import signal

RATE = 16000
SAMPLES = 1 << 15
LEVELS = list(range(0, 205, 5))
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


# Each rule sees only what the tool's scan knows: the span. 120 dB was the
# tool's suggestion before; 25 dB is its suggestion now.
RULES = {
    "120": lambda span: 120,
    "60": lambda span: 60,
    "span/3": lambda span: span / 3,
    "20": lambda span: 20,
    "25": lambda span: 25,
    "30": lambda span: 30,
}


def main():
    random = np.random.default_rng(22)
    x = speech_like(random)
    x /= np.sqrt(np.mean(x ** 2))
    filters = (("steep lowpass", steep_lowpass()), ("equiripple lp", equiripple_lowpass()),
               ("lowpass, echoes", band_limited_with_echoes(255, 0.6, ((0, 1.0), (331, 0.6), (1187, -0.35),
                                                                          (2400, 0.2)))),
               ("lowpass, echo", band_limited_with_echoes(127, 0.3, ((0, 1.0), (97, 0.8), (800, 0.5)))),
               ("Gaussian blur", gaussian_blur()))
    print(f"{'filter':<16} {'span':>5} {'SNR in':>6} {'best SNR @ dB':>13} {'plain':>7}   dB below the best at "
          + " ".join(f"{name:>6}" for name in RULES))
    for name, h in filters:
        clean = np.convolve(x, h)
        n = len(clean) + len(clean) % 2
        span = span_db(h, n)
        H = np.fft.rfft(h, n)
        for snr_in in SNRS:
            noise = random.standard_normal(len(clean)) * np.sqrt(np.mean(clean ** 2)) * 10 ** (-snr_in / 20)
            y = np.concatenate((clean + noise, np.zeros(n - len(clean))))
            results = {level: snr_db(x, deconvolve(y, H, level)) for level in LEVELS}
            best = max(results, key=results.get)
            plain = snr_db(x, deconvolve(y, H, None))
            below = [results[best] - snr_db(x, deconvolve(y, H, rule(span))) for rule in RULES.values()]
            print(f"{name:<16} {span:5.0f} {snr_in:6} {results[best]:8.1f} @{best:3}  {plain:7.1f}   "
                  + " " * 21 + " ".join(f"{value:6.1f}" for value in below))

if __name__ == "__main__":
    main()
