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
reverberation), on a second signal of another seed. A third set, real
speech, is not tuned on either: a few seconds of speech from espeak-ng,
through sox's effects (a steep lowpass at 3 kHz, a lowpass at 4 kHz with
echoes, the telephone band 300-3400 Hz, a reverberation, a gentle tone
control, a two-pole lowpass and a two-pole highpass), each effect measured as its impulse
response by passing an impulse through sox. The table gives the
filter's span (as the tool measures it, on the single-precision words), the
best fixed level and its SNR, the plain inverse's SNR, the SNR at 25 dB and
at the advised level, and how far "auto" falls below the best of the fixed
levels and the plain inverse, against its target: 1 dB on the tuned set,
2 dB on the others (real speech too), and 0.5 dB where the plain inverse is
best. The SNR of
a result is that of the signal against the result's error, in dB.

The inverse here is numpy's, in double precision, floored as the tool floors
it (magnitudes below the largest times 10^(-DB/20) raised to that, phase
kept): the study is about the level, not the bits. Needs Debian's
python3-numpy and python3-scipy, and the rodalume module (PYTHONPATH=build/python
after make test); the real speech set needs Debian's espeak-ng and sox too,
and without them says so and is left out. Run:
/usr/bin/python3 bench/water_level_study.py
"""
import os
import shutil
import subprocess
import tempfile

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


SPEECH_VOICE = "en-us"
SPEECH_TEXT = "She sells sea shells by the sea shore. The quick brown fox jumps over the lazy dog."
# Each sox effect's name in the table and its arguments.
SOX_EFFECTS = (("lp 3 kHz", ["sinc", "-3000"]),
               ("lp 4k, echoes", ["sinc", "-4000", "echo", "0.8", "0.9", "40", "0.4", "97", "0.25"]),
               ("telephone band", ["sinc", "300-3400"]),
               ("reverberation", ["reverb"]),
               ("bass, treble", ["bass", "+6", "treble", "-6"]),
               ("2-pole lp 3 kHz", ["lowpass", "3000"]),
               ("2-pole hp 300 Hz", ["highpass", "300"]))
# sox's FIR filters take their own delay back, so the impulse comes after
# this many zeros, else the half of the response before its peak is lost.
IMPULSE_LEAD = 4096
# The effects gain beyond 1 (bass, reverb) and sox clips its samples at 1.
IMPULSE_HEIGHT = 0.25


def sox(directory, samples, arguments):
    """Single-precision samples at RATE through sox with `arguments` (an
    effect, or none to convert), read back in double precision."""
    source, result = os.path.join(directory, "in.f32"), os.path.join(directory, "out.f32")
    np.asarray(samples, np.float32).tofile(source)
    subprocess.run(["sox", "-V1", "-D", "-t", "f32", "-r", str(RATE), "-c", "1", source,
                    "-t", "f32", result, *arguments], check=True)
    return np.fromfile(result, np.float32).astype(np.float64)


def espeak_speech(directory):
    """SPEECH_TEXT spoken by espeak-ng, resampled by sox to RATE."""
    spoken, result = os.path.join(directory, "speech.wav"), os.path.join(directory, "speech.f32")
    subprocess.run(["espeak-ng", "-v", SPEECH_VOICE, "-w", spoken, SPEECH_TEXT], check=True)
    subprocess.run(["sox", "-V1", "-D", spoken, "-t", "f32", "-r", str(RATE), "-c", "1", result], check=True)
    return np.fromfile(result, np.float32).astype(np.float64)


def measured_response(directory, arguments):
    """A sox effect's impulse response, with its leading and trailing zeros
    trimmed, and where it starts against the impulse: an impulse followed
    by 8 s of zeros, through sox."""
    impulse = np.zeros(IMPULSE_LEAD + 8 * RATE)
    impulse[IMPULSE_LEAD] = IMPULSE_HEIGHT
    response = sox(directory, impulse, arguments) / IMPULSE_HEIGHT
    nonzero = np.flatnonzero(response)
    if nonzero[-1] > len(response) - RATE:
        raise RuntimeError("sox %s: the impulse response has not died away in 7 s" % " ".join(arguments))
    return response[nonzero[0]:nonzero[-1] + 1], nonzero[0] - IMPULSE_LEAD


def sox_difference(directory, arguments, speech, response, start):
    """How far the speech convolved with the measured response lies from
    what sox makes of the speech: the norm of the difference over the
    norm of sox's."""
    padded = np.concatenate((np.zeros(IMPULSE_LEAD), speech * IMPULSE_HEIGHT, np.zeros(8 * RATE)))
    through_sox = sox(directory, padded, arguments) / IMPULSE_HEIGHT
    convolved = np.convolve(speech, response)
    through_sox = through_sox[IMPULSE_LEAD + start:][:len(convolved)]
    return np.linalg.norm(convolved - through_sox) / np.linalg.norm(through_sox)


def real_speech():
    """The speech, the sox effects' (name, response) pairs and the largest
    sox_difference; or None and the line to print where espeak-ng or sox is
    missing."""
    missing = [tool for tool in ("espeak-ng", "sox") if shutil.which(tool) is None]
    if missing:
        return None, ("real speech left out: %s not found (install Debian's espeak-ng and sox)"
                      % " and ".join(missing))
    with tempfile.TemporaryDirectory() as directory:
        speech = espeak_speech(directory)
        effects, difference = [], 0.0
        for name, arguments in SOX_EFFECTS:
            response, start = measured_response(directory, arguments)
            effects.append((name, response))
            difference = max(difference, sox_difference(directory, arguments, speech, response, start))
        return (speech, effects, difference), None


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
    sets = [("tuned on:", 22, speech_like, tuned_filters(), 1.0),
            ("not tuned on:", 7, speech_like, untuned_filters(), 2.0)]
    speech, left_out = real_speech()
    if speech:
        sets.append(("real speech, not tuned on (the responses give sox's output to %.1e):" % speech[2], 3,
                     lambda random: speech[0], speech[1], 2.0))
    for title, seed, source, filters, target in sets:
        random = np.random.default_rng(seed)
        x = source(random)
        x = x / np.sqrt(np.mean(x ** 2))
        print(title)
        for name, h in filters:
            missed += study(name, h, x, random, target)
    if left_out:
        print(left_out)
    print("auto missed its target in %d case%s" % (missed, "" if missed == 1 else "s"))


if __name__ == "__main__":
    main()
