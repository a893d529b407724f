#!/usr/bin/python3
"""Deconvolution with rodalume: undo a known blur by its inverse filter.

A test signal of pulses and steps is blurred by a short filter (their full
linear convolution). rodalume.deconvolve brings the signal back: it
transforms both at one even length, multiplies by the filter's plain
reciprocal from rodalume.invert and transforms back. The filter's spectrum
also goes through a spectrum file in the byte order asked for, read back
with rodalume.read and inverted, to draw the inverse filter and check that
it is the one deconvolve used. The script prints how closely the signal came
back and draws doc/deconvolution.png.

A second case adds white noise to the blurred signal. The plain inverse
amplifies the noise wherever the blur is weak; the inverse made with a water
level caps that gain and recovers the signal far better. The level is the
one rodalume.advise_water_level reads from the recording: the picture shows
the recording's spectrum sinking into the noise floor it found, against the
filter's gain, and the SNR of the result at every level, the advised one
marked.

    /usr/bin/python3 examples/deconvolve.py [--png PATH] [--byte-order ORDER] [--check]

It imports the rodalume module: the installed package, or one built in
build/python (make test builds it), or wherever PYTHONPATH points.
--check draws nothing and exits with status 1 unless the noise-free recovery
error is below CHECK_BOUND and, on the noisy case, the error at the advised
water level is below NOISY_CHECK_RATIO times the plain one. Needs numpy, and matplotlib
unless --check is given.
"""
import argparse
import pathlib
import sys
import tempfile

import numpy as np


REPO_ROOT = pathlib.Path(__file__).resolve().parent.parent
try:
    import rodalume
except ImportError:
    sys.path.append(str(REPO_ROOT / "build" / "python"))
    try:
        import rodalume
    except ImportError as err:
        sys.exit("deconvolve.py: cannot import rodalume (%s): install it, build it with make test, "
                 "or set PYTHONPATH to the folder that holds it" % err)
N = 1024

# Each spectrum term meets about three float32 roundings on its way (filter
# written, reciprocal, result read), each at most 2**-24 ~ 6e-8 relative. The
# recovery error is therefore a few 1e-7, whatever the filter's gain, as the
# blur is noise-free. 1e-5 keeps a margin of over ten while any wrong term or
# scale would miss it by far.
CHECK_BOUND = 1e-5

# The noisy case: white noise of this standard deviation (the signal peaks at
# about 1.6) from a fixed seed. The blur's magnitude spans about 26 dB (1 down
# to 1/19); the level advised for it (4 dB) caps the inverse's gain near 1.6
# instead of 19.
NOISE_SIGMA = 0.02
NOISE_SEED = 2024
# The error at the advised level comes out about 0.26 times the plain one; a
# fault in the level (none, or far off) would leave it near 1, or above.
NOISY_CHECK_RATIO = 0.5


def test_signal():
    """Steps, a plateau, narrow pulses and a smooth bump: edges show blur best."""
    n = np.arange(N)
    x = np.zeros(N)
    x[100:300] = 1.0
    x[300:380] = 0.4
    x[450] = 1.6
    x[475] = 1.0
    x[600:900] = np.linspace(0.2, 1.0, 300)
    x += 0.8 * np.exp(-0.5 * ((n - 960) / 12.0) ** 2)
    return x


def blur_filter(taps=48, decay=0.9):
    """A truncated exponential decay of unit sum, as from a slow detector.

    Unlike a Gaussian wide enough to blur visibly, its spectrum stays away from
    zero: |H| >= (1 - decay) / (1 + decay), 1/19 for 0.9, so the plain
    reciprocal is a stable inverse and needs no regularising.
    """
    h = decay ** np.arange(taps)
    return h / h.sum()


def inverse_filter(h_terms, byte_order, water_level_db=None):
    """The inverse filter's terms as rodalume computes them: the plain 1/H, unscaled.

    The filter goes through a spectrum file in the given byte order, as it
    would come from another program; rodalume.invert on the complex terms
    themselves gives the same (deconvolve's own).
    """
    with tempfile.TemporaryDirectory() as tmp:
        filter_path = pathlib.Path(tmp, "filter.fft")
        rodalume.write(filter_path, rodalume.pack(h_terms), byte_order)
        words = rodalume.read(filter_path, byte_order)
    inverse, result = rodalume.invert(words, unscaled=True, water_level=water_level_db)
    # A zero or a NaN in the filter's spectrum leaves no inverse.
    if result.nonfinite_words:
        sys.exit("deconvolve.py: the filter has no inverse:\n"
                 + "\n".join(w.message for w in result.warnings))
    return rodalume.unpack(inverse)


def relative_error(estimate, x):
    return np.linalg.norm(estimate - x) / np.linalg.norm(x)


def snr_db(x, estimate):
    return 10 * np.log10(np.sum(x ** 2) / np.sum((estimate - x) ** 2))


def draw(png, x, blurred, recovered, noisy, h, length, advice, noisy_results):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    n = np.arange(N)
    fig = plt.figure(figsize=(11, 13), dpi=100)
    fig.suptitle("Deconvolution with rodalume: the inverse filter, and a water level read from the recording",
                 fontsize=13)

    # The recording against the filter: where its spectrum sinks into the
    # noise floor, the inverse only amplifies noise; the advised level is
    # drawn on the filter's gain, as far below its largest as it says.
    freq = np.fft.rfftfreq(length)
    spectra = fig.add_subplot(4, 2, 1)
    recording_db = 20 * np.log10(np.abs(np.fft.rfft(noisy, length)))
    spectra.plot(freq, recording_db, color="tab:purple", lw=0.6, label="recording |Y|")
    spectra.axhline(20 * np.log10(advice.noise_floor), color="tab:red", lw=1.5, ls="--",
                    label="its noise floor, as read")
    gain = spectra.twinx()
    gain_db = 20 * np.log10(np.abs(np.fft.rfft(h, length)))
    gain.plot(freq, gain_db - gain_db.max(), color="tab:blue", lw=2, label="filter's gain |H|")
    gain.axhline(-advice.water_level, color="tab:green", lw=1.5, ls=":",
                 label="advised water level (%g dB)" % advice.water_level)
    spectra.set_title("The recording's spectrum and noise floor, the filter's gain")
    spectra.set_xlabel("frequency (cycles per sample)")
    spectra.set_ylabel("recording (dB)")
    gain.set_ylabel("filter (dB below its largest)")
    spectra.set_xlim(0, 0.5)
    spectra.grid(True, alpha=0.3)
    lines = spectra.get_legend_handles_labels()
    more = gain.get_legend_handles_labels()
    spectra.legend(lines[0] + more[0], lines[1] + more[1], loc="upper right", fontsize=8)

    levels = np.arange(0, 26.5, 0.5)
    sweep = fig.add_subplot(4, 2, 2)
    sweep.plot(levels, [snr_db(x, rodalume.deconvolve(noisy, h, water_level=level, n=length)[:N]) for level in levels],
               color="tab:green", lw=2, label="with a water level")
    sweep.axhline(snr_db(x, noisy_results[0][1]), color="tab:red", lw=1.2, ls="--", label="plain inverse")
    sweep.plot([advice.water_level], [snr_db(x, noisy_results[1][1])], "o", color="black",
               label="advised: %g dB" % advice.water_level)
    sweep.set_title("SNR of the deconvolved signal against the water level")
    sweep.set_xlabel("water level (dB below the filter's largest gain)")
    sweep.set_ylabel("SNR (dB)")
    sweep.grid(True, alpha=0.3)
    sweep.legend(loc="upper right", fontsize=8)

    middle = fig.add_subplot(4, 1, 2)
    middle.plot(n, x, color="0.25", lw=2.5, label="original")
    middle.plot(n, blurred, color="tab:blue", lw=1.5, label="blurred")
    middle.plot(n, recovered, color="tab:orange", lw=1.2, ls="--",
                label="recovered (relative RMS error %.1e)" % relative_error(recovered, x))
    middle.set_title("Noise-free blur (N = %d)" % N)
    middle.set_xlabel("sample")
    middle.set_ylabel("amplitude")
    middle.set_xlim(0, N - 1)
    middle.grid(True, alpha=0.3)
    middle.legend(loc="upper right")

    noisy_panel = fig.add_subplot(4, 1, 3)
    noisy_panel.plot(n, x, color="0.25", lw=1.5, label="original")
    noisy_panel.plot(n, noisy[:N], color="tab:purple", lw=0.8,
                     label="blurred plus noise (relative RMS error %.2f)" % relative_error(noisy[:N], x))
    noisy_panel.set_title("The noisy input: the same blur plus white noise (sigma %g)" % NOISE_SIGMA)
    noisy_panel.set_xlabel("sample")
    noisy_panel.set_ylabel("amplitude")
    noisy_panel.set_xlim(0, N - 1)
    noisy_panel.grid(True, alpha=0.3)
    noisy_panel.legend(loc="upper right")

    # The original is drawn under each recovery, so that the spikes the water
    # level shrinks show against their true height.
    for column, (title, estimate, color) in enumerate(noisy_results):
        panel = fig.add_subplot(4, 2, 7 + column)
        panel.plot(n, x, color="0.25", lw=1.5, label="original")
        panel.plot(n, estimate, color=color, lw=0.8,
                   label="%s (relative RMS error %.2f)" % (title, relative_error(estimate, x)))
        panel.set_title("The noisy input deconvolved: %s" % title)
        panel.set_xlabel("sample")
        panel.set_xlim(0, N - 1)
        panel.set_ylim(-0.8, 2.2)
        panel.grid(True, alpha=0.3)
        panel.legend(loc="upper right", fontsize=9)

    fig.tight_layout(rect=(0, 0, 1, 0.985))
    fig.savefig(png)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    # Installed (with python3-rodalume's examples), there is no repository to draw into.
    in_repository = (REPO_ROOT / "CMakeLists.txt").exists()
    parser.add_argument("--png", type=pathlib.Path,
                        default=REPO_ROOT / "doc" / "deconvolution.png" if in_repository else "deconvolution.png",
                        help="picture to write (default: doc/deconvolution.png in the repository, else "
                             "deconvolution.png here)")
    parser.add_argument("--byte-order", choices=["native", "big", "little"], default="native",
                        help="byte order of the spectrum files (default: native)")
    parser.add_argument("--check", action="store_true",
                        help="draw nothing; exit 1 unless the noise-free recovery error is below %g and "
                             "the water level beats the plain inverse on the noisy case" % CHECK_BOUND)
    args = parser.parse_args()

    x = test_signal()
    h = blur_filter()
    blurred = np.convolve(x, h)
    noisy = blurred + np.random.default_rng(NOISE_SEED).normal(0.0, NOISE_SIGMA, blurred.size)

    n = blurred.size + blurred.size % 2
    h_terms = np.fft.rfft(h, n)
    inverse_terms = inverse_filter(h_terms, args.byte_order)
    same_inverse = np.array_equal(inverse_terms, rodalume.invert(h_terms, unscaled=True)[0])
    recovered = rodalume.deconvolve(blurred, h)
    error = relative_error(recovered, x)
    # At one length n throughout, so that the noise floor drawn is of the
    # spectrum the level was read from.
    advice = rodalume.advise_water_level(noisy, h, n=n)
    plain_noisy = rodalume.deconvolve(noisy, h, n=n)
    water_noisy = rodalume.deconvolve(noisy, h, water_level=advice.water_level, n=n)
    plain_error = relative_error(plain_noisy, x)
    water_error = relative_error(water_noisy, x)

    if args.check:
        ok = error < CHECK_BOUND and same_inverse
        print("deconvolve.py: the inverse through a %s-order file %s deconvolve's"
              % (args.byte_order, "is" if same_inverse else "DIFFERS FROM"))
        print("deconvolve.py: relative RMS recovery error %.2e, bound %.0e: %s"
              % (error, CHECK_BOUND, "ok" if ok else "FAILED"))
        noisy_ok = water_error < NOISY_CHECK_RATIO * plain_error
        print("deconvolve.py: with noise, error at the advised %s dB %.3f, plain %.3f, bound %.1f times plain: %s"
              % (advice.water_level, water_error, plain_error, NOISY_CHECK_RATIO, "ok" if noisy_ok else "FAILED"))
        return 0 if ok and noisy_ok else 1

    print("relative RMS recovery error: %.2e (blurred signal: %.2e)"
          % (error, relative_error(blurred[:N], x)))
    print("with noise: plain inverse %.3f, advised water level %g dB %.3f (noisy blurred signal: %.3f)"
          % (plain_error, advice.water_level, water_error, relative_error(noisy[:N], x)))
    args.png.parent.mkdir(parents=True, exist_ok=True)
    draw(args.png, x, blurred[:N], recovered, noisy, h, n, advice,
         [("plain inverse", plain_noisy, "tab:red"),
          ("advised water level %g dB" % advice.water_level, water_noisy, "tab:green")])
    print("wrote", args.png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
