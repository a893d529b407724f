"""What the module's tests share: the built tool to compare with, bit views, and interrupted calls."""
import json
import os
import pathlib
import signal
import subprocess
import threading
import time
import warnings

import numpy as np
import pytest


def bits(words):
    """The words' bit patterns, so that comparisons are bit for bit, NaN payloads included."""
    return np.asarray(words, dtype=np.float32).view(np.uint32)


def with_payload(pattern):
    """A float32 of the given bit pattern (NaNs keep their payload)."""
    return np.array([pattern], dtype=np.uint32).view(np.float32)[0]


def interrupted_calls(output, call, delays):
    """Makes `call` (its RodalumeWarnings ignored) with SIGINT sent from another thread after each delay, `output`
    holding b"an older output" before; yields what the call raised (None when it returned, the signal then
    landing after it) and whether the output was replaced."""
    for delay in delays:
        output.write_bytes(b"an older output")
        timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
        timer.start()
        error = None
        try:
            try:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    call()
            except KeyboardInterrupt as caught:
                error = caught
            time.sleep(delay + 0.3)  # a signal after the call lands here, outside it
        except KeyboardInterrupt:
            pass
        finally:
            timer.cancel()
        yield error, output.read_bytes() != b"an older output"


class Tool:
    """The rodalume tool, run as a user runs it, in a scratch directory."""

    def __init__(self, path, directory):
        self.path = path
        self.directory = directory

    def invert(self, words, norm=None, unscaled=False, water_level=None, byte_order="native"):
        """Writes words to a file in byte_order, runs the tool on it; returns (output path, --json object)."""
        word_type = {"native": "=u4", "big": ">u4", "little": "<u4"}[byte_order]
        input_path = self.directory / "in.fft"
        output_path = self.directory / "out.fft"
        bits(words).astype(word_type).tofile(input_path)
        command = [self.path, "--json", "--byte-order=" + byte_order, "in.fft", "out.fft"]
        if norm is not None:
            command.append(float(norm).hex())
        if unscaled:
            command.append("--unscaled")
        if water_level is not None:
            command.append("--water-level=%r" % water_level)
        run = subprocess.run(command, cwd=self.directory, capture_output=True, text=True, check=True)
        return output_path, json.loads(run.stdout)


@pytest.fixture
def tool(tmp_path):
    path = os.environ.get("RODALUME_TOOL")
    if not path:
        pytest.skip("RODALUME_TOOL names no built tool to compare with (ctest sets it)")
    return Tool(path, tmp_path)


def pytest_configure(config):
    # Runs on spectra with zeros and NaNs warn, as they should; test_warnings.py
    # catches them where they are the point, and the rest need not list them.
    config.addinivalue_line("filterwarnings", "ignore::rodalume.RodalumeWarning")
