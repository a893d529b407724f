#!/usr/bin/python3
"""Deconvolution with rodalume: undo a known blur by its inverse filter.

A test signal of pulses and steps is blurred by a short filter. The filter's
spectrum goes to rodalume, whose reciprocal spectrum is the inverse filter;
multiplying the blurred signal's spectrum by it brings the signal back. The
script prints how closely it came back and draws docs/deconvolution.png.

    /usr/bin/python3 examples/deconvolve.py [--rodalume PATH] [--png PATH]
                                            [--byte-order ORDER] [--check]

--check draws nothing and exits with status 1 unless the recovery error is
below CHECK_BOUND. Needs numpy, and matplotlib unless --check is given.
"""
import argparse
import json
import pathlib
import subprocess
import sys
import tempfile

import numpy as np

import spectrum_io

REPO_ROOT = pathlib.Path(__file__).resolve().parent.parent
N = 1024

# Each spectrum term meets about four float32 roundings on its way (filter
# written, reciprocal, scaling, result written), each at most 2**-24 ~ 6e-8
# relative. The recovery error is therefore a few 1e-7, whatever the filter's
# gain, as the blur is noise-free. 1e-5 keeps a margin of over ten while any
# wrong term or scale would miss it by far.
CHECK_BOUND = 1e-5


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
    h = np.zeros(N)
    h[:taps] = decay ** np.arange(taps)
    return h / h.sum()


def run_rodalume(tool, in_path, out_path, byte_order):
    """Run the tool; return the final factor it applied to every word.

    Without a factor argument the tool writes (1/H) * factor, with the factor
    that brings the peak magnitude to 1. --json gives that factor exactly (the
    shortest decimal of its single-precision value), where the classic
    "Norm = " line would round it to six decimals.
    """
    cmd = [str(tool), "--json", "--byte-order=" + byte_order, str(in_path), str(out_path)]
    try:
        run = subprocess.run(cmd, capture_output=True, text=True)
    except OSError as err:
        sys.exit("deconvolve.py: cannot run %s: %s (build it, or give --rodalume PATH)"
                 % (tool, err.strerror))
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        sys.exit("deconvolve.py: rodalume failed with status %d" % run.returncode)
    factor = json.loads(run.stdout)["factor"]
    # NaN and the infinities come as strings. Either, or 0, means the filter's
    # spectrum has a zero or a NaN, and no inverse.
    if isinstance(factor, str) or factor == 0:
        sys.exit("deconvolve.py: rodalume applied the factor %s; the filter has no inverse:\n%s"
                 % (factor, run.stderr))
    return factor


def draw(png, x, blurred, recovered, h_terms, inverse_terms, error):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    freq = np.fft.rfftfreq(N)
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(10, 7), dpi=100,
                                      gridspec_kw={"height_ratios": [1, 1.3]})
    fig.suptitle("Deconvolution with rodalume: inverse filter from the reciprocal spectrum",
                 fontsize=13)

    top.semilogy(freq, np.abs(h_terms), color="tab:blue", lw=2, label="blur filter |H|")
    top.semilogy(freq, np.abs(inverse_terms), color="tab:red", lw=2,
                 label="inverse filter |1/H| (rodalume output, rescaled)")
    top.axhline(1.0, color="0.6", lw=0.8, ls=":")
    top.set_title("Magnitude responses")
    top.set_xlabel("frequency (cycles per sample)")
    top.set_ylabel("gain")
    top.set_xlim(0, 0.5)
    top.grid(True, which="both", alpha=0.3)
    top.legend(loc="center right")

    n = np.arange(N)
    bottom.plot(n, x, color="0.25", lw=2.5, label="original")
    bottom.plot(n, blurred, color="tab:blue", lw=1.5, label="blurred")
    bottom.plot(n, recovered, color="tab:orange", lw=1.2, ls="--",
                label="recovered (relative RMS error %.1e)" % error)
    bottom.set_title("Signal (N = %d)" % N)
    bottom.set_xlabel("sample")
    bottom.set_ylabel("amplitude")
    bottom.set_xlim(0, N - 1)
    bottom.grid(True, alpha=0.3)
    bottom.legend(loc="upper right")

    fig.tight_layout()
    fig.savefig(png)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rodalume", type=pathlib.Path, default=REPO_ROOT / "build" / "rodalume",
                        help="the rodalume program (default: build/rodalume in the repository)")
    parser.add_argument("--png", type=pathlib.Path, default=REPO_ROOT / "docs" / "deconvolution.png",
                        help="picture to write (default: docs/deconvolution.png in the repository)")
    parser.add_argument("--byte-order", choices=["native", "big", "little"], default="native",
                        help="byte order of the spectrum files (default: native)")
    parser.add_argument("--check", action="store_true",
                        help="draw nothing; exit 1 unless the recovery error is below %g" % CHECK_BOUND)
    args = parser.parse_args()

    x = test_signal()
    h_terms = np.fft.rfft(blur_filter())
    blurred = np.fft.irfft(np.fft.rfft(x) * h_terms, N)

    with tempfile.TemporaryDirectory() as tmp:
        filter_path = pathlib.Path(tmp, "filter.fft")
        inverse_path = pathlib.Path(tmp, "inverse.fft")
        spectrum_io.write_spectrum(filter_path, spectrum_io.pack(h_terms), args.byte_order)
        factor = run_rodalume(args.rodalume, filter_path, inverse_path, args.byte_order)
        inverse_terms = spectrum_io.unpack(
            spectrum_io.read_spectrum(inverse_path, args.byte_order)) / factor

    recovered = np.fft.irfft(np.fft.rfft(blurred) * inverse_terms, N)
    error = np.linalg.norm(recovered - x) / np.linalg.norm(x)

    if args.check:
        ok = error < CHECK_BOUND
        print("deconvolve.py: relative RMS recovery error %.2e, bound %.0e: %s"
              % (error, CHECK_BOUND, "ok" if ok else "FAILED"))
        return 0 if ok else 1

    print("relative RMS recovery error: %.2e (blurred signal: %.2e)"
          % (error, np.linalg.norm(blurred - x) / np.linalg.norm(x)))
    args.png.parent.mkdir(parents=True, exist_ok=True)
    draw(args.png, x, blurred, recovered, h_terms, inverse_terms, error)
    print("wrote", args.png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
