"""The README's Python examples run as they stand, in order, in one namespace (the later ones use
`words` and a filter.fft file as a reader would have them)."""
import pathlib
import re

import numpy as np

import rodalume

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def test_every_python_example_of_the_readme_runs(tmp_path, monkeypatch):
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    assert blocks
    monkeypatch.chdir(tmp_path)
    words = rodalume.pack(np.fft.rfft(np.random.default_rng(3).normal(size=64)))
    rodalume.write("filter.fft", words)
    namespace = {"words": words}
    for block in blocks:
        exec(compile(block, str(README), "exec"), namespace)
