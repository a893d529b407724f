"""rodalume.dask.invert_file: rodalume.invert_file's file bit for bit and its Result however the file is cut, and on
every failure the output left as it was and no temporary file left beside it."""
import dataclasses
import os
import re
import sys
import time
import warnings

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")  # Debian's python3-distributed, with python3-dask
import dask  # noqa: E402

import rodalume  # noqa: E402
import rodalume.dask  # noqa: E402
from conftest import interrupted_calls, with_payload  # noqa: E402

RNG = np.random.default_rng(2424)


def spectrum(words):
    values = RNG.normal(size=words).astype(np.float32)
    if words < 8:
        return values
    for position, value in [(words // 3, with_payload(0x7FC0BEEF)), (words // 2 + 1, np.inf), (words - 1, 0.0)]:
        values[position] = value
    return values


@pytest.fixture(scope="module")
def client():
    """Worker processes, as on a cluster: everything a task takes or returns is pickled."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.fixture
def threaded_client():
    """Workers in this process, so that a test may make a step fail where it runs."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        yield client


def comparable(result):
    """The Result's fields, its peak and factor as bits (NaN is not equal to itself), and threads, which a run in
    pieces does not know, as 0."""
    return dataclasses.replace(result, peak=np.float32(result.peak).tobytes(),
                               factor=np.float32(result.factor).tobytes(), threads=0)


def left_beside(path):
    """Every file in path's directory but the input."""
    return sorted(name for name in os.listdir(path.parent) if name != "in.fft")


# The library's chunk, which ranges are read and fingerprinted in.
CHUNK_WORDS = 1 << 17

# (words, chunks, byte order, keywords): one chunk and several per range, ranges left empty, the smallest spectra.
RUNS = [
    (2, 1, "native", {}),
    (2, 5, "big", {"water_level": 10.0}),
    (4, 13, "little", {"unscaled": True}),
    (1000, 7, "big", {"norm": 2.5}),
    (5 * CHUNK_WORDS + 6, 1, "little", {"water_level": 40.0}),
    (5 * CHUNK_WORDS + 6, 3, "native", {"sync": True}),
]


@pytest.mark.parametrize("words, chunks, byte_order, keywords", RUNS)
def test_writes_the_file_invert_file_writes(client, tmp_path, words, chunks, byte_order, keywords):
    rodalume.write(tmp_path / "in.fft", spectrum(words), byte_order=byte_order)
    result = rodalume.invert_file(tmp_path / "in.fft", tmp_path / "expected.fft", byte_order=byte_order, **keywords)
    (tmp_path / "out.fft").write_bytes(b"an older output")

    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        got = rodalume.dask.invert_file(client, tmp_path / "in.fft", tmp_path / "out.fft", byte_order=byte_order,
                                        chunks=chunks, **keywords)

    assert (tmp_path / "out.fft").read_bytes() == (tmp_path / "expected.fft").read_bytes()
    assert comparable(got) == comparable(result) and got.threads == 0
    assert [w.message for w in warned] == list(got.warnings)
    assert left_beside(tmp_path / "out.fft") == ["expected.fft", "out.fft"]


def test_paths_are_the_clients_and_a_links_target_is_replaced_keeping_its_mode(client, tmp_path, monkeypatch):
    rodalume.write(tmp_path / "in.fft", spectrum(64))
    rodalume.invert_file(tmp_path / "in.fft", tmp_path / "expected.fft")
    (tmp_path / "target.fft").write_bytes(b"an older output")
    os.chmod(tmp_path / "target.fft", 0o604)
    os.symlink("target.fft", tmp_path / "link.fft")
    monkeypatch.chdir(tmp_path)  # the workers' working directories are elsewhere

    rodalume.dask.invert_file(client, "in.fft", "link.fft")

    assert os.readlink(tmp_path / "link.fft") == "target.fft"
    assert (tmp_path / "target.fft").read_bytes() == (tmp_path / "expected.fft").read_bytes()
    assert os.stat(tmp_path / "target.fft").st_mode & 0o7777 == 0o604


@pytest.mark.parametrize("size", [0, 3, 4, 12, 13])
def test_refuses_what_invert_file_refuses(client, tmp_path, size):
    (tmp_path / "in.fft").write_bytes(bytes(size))
    (tmp_path / "out.fft").write_bytes(b"an older output")
    with pytest.raises(OSError) as expected:
        rodalume.invert_file(tmp_path / "in.fft", tmp_path / "out.fft")

    with pytest.raises(OSError) as refused:
        rodalume.dask.invert_file(client, tmp_path / "in.fft", tmp_path / "out.fft")

    assert str(refused.value).endswith(str(expected.value))
    assert (tmp_path / "out.fft").read_bytes() == b"an older output"
    assert left_beside(tmp_path / "out.fft") == ["out.fft"]


@pytest.mark.parametrize("partial", [1, 3])
def test_ignores_a_trailing_partial_word_as_invert_file_does(client, tmp_path, partial):
    # Words without zeros or NaNs: the partial word's is the run's one warning.
    (tmp_path / "in.fft").write_bytes(RNG.normal(size=100).astype(np.float32).tobytes() + bytes(partial))
    result = rodalume.invert_file(tmp_path / "in.fft", tmp_path / "expected.fft")

    with pytest.warns(rodalume.RodalumeWarning) as warned:
        got = rodalume.dask.invert_file(client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=3)

    assert [w.message for w in warned] == list(got.warnings) == list(result.warnings)
    assert all(w.filename == __file__ for w in warned), "the warning names the caller's line"
    assert (tmp_path / "out.fft").read_bytes() == (tmp_path / "expected.fft").read_bytes()


def test_in_place_of_the_byte_order_hint_comes_what_the_words_earn(client, tmp_path):
    swapped = np.random.default_rng(5).normal(size=256).astype(np.float32).byteswap()
    rodalume.write(tmp_path / "in.fft", swapped)
    result = rodalume.invert_file(tmp_path / "in.fft", tmp_path / "expected.fft")

    got = rodalume.dask.invert_file(client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=3)

    assert result.warnings[0].cause == "byte_order"
    assert [w.cause for w in got.warnings] == ["water_level_suggested"] + [w.cause for w in result.warnings[1:]]


@pytest.mark.parametrize("fifo, message", [("in.fft", "in.fft: cannot read the input"),
                                           ("out.fft", "out.fft: refusing to write the output")])
def test_refuses_files_that_are_not_regular(client, tmp_path, fifo, message):
    for name in ("in.fft", "out.fft"):
        if name == fifo:
            os.mkfifo(tmp_path / name)
        else:
            rodalume.write(tmp_path / name, spectrum(64))
    with pytest.raises(OSError, match=message):
        rodalume.dask.invert_file(client, tmp_path / "in.fft", tmp_path / "out.fft")
    assert left_beside(tmp_path / "out.fft") == ["out.fft"]


@pytest.mark.parametrize("keywords, message", [({"byte_order": "middle"}, "byte_order must be"),
                                              ({"chunks": 0}, "chunks must be 1 or more")])
def test_refuses_arguments_out_of_range(client, tmp_path, keywords, message):
    rodalume.write(tmp_path / "in.fft", spectrum(64))
    with pytest.raises(ValueError, match=message):
        rodalume.dask.invert_file(client, tmp_path / "in.fft", tmp_path / "out.fft", **keywords)
    assert left_beside(tmp_path / "out.fft") == []


def failing_on_the_third_range(apply_range, directory):
    def failing(word_range, *args, **keywords):
        if word_range[0] == 1600:  # of 4000 words in 5 ranges
            # Meanwhile the words go to a hidden file beside the output, which the README names.
            names = sorted(re.sub(r"\.[0-9A-Za-z]{6}$", ".XXXXXX", name) for name in os.listdir(directory))
            assert names == [".out.fft.XXXXXX", "in.fft", "out.fft"]
            raise RuntimeError("a fault in the third range")
        return apply_range(word_range, *args, **keywords)
    return failing


def changing_the_input(path, plan):
    def changing(*args, **keywords):
        with open(path, "ab") as f:
            f.write(bytes(8))
        return plan(*args, **keywords)
    return changing


@pytest.mark.parametrize("fault, message", [("task", "a fault in the third range"),
                                            ("input", "in.fft: the file changed while it was being read")])
def test_a_failure_leaves_the_output_as_it_was(threaded_client, tmp_path, monkeypatch, fault, message):
    rodalume.write(tmp_path / "in.fft", spectrum(4000))
    (tmp_path / "out.fft").write_bytes(b"an older output")
    if fault == "task":
        monkeypatch.setattr(rodalume.dask, "_apply_range",
                            failing_on_the_third_range(rodalume.dask._apply_range, tmp_path))
    else:
        monkeypatch.setattr(rodalume, "plan", changing_the_input(tmp_path / "in.fft", rodalume.plan))

    with pytest.raises(Exception, match=message):
        rodalume.dask.invert_file(threaded_client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=5)

    assert (tmp_path / "out.fft").read_bytes() == b"an older output"
    assert left_beside(tmp_path / "out.fft") == ["out.fft"]


def rewriting_a_peak_term_keeping_the_times(path, plan):
    """rodalume.plan, after which the peak term (word 2) is rewritten and the times put back, as cp -p does."""
    def rewriting(*args, **keywords):
        before = os.stat(path)
        with open(path, "r+b") as f:
            f.seek(8)
            f.write(np.float32([1e-6, 0]).tobytes())
        os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
        return plan(*args, **keywords)
    return rewriting


def swapping_the_input(path, summarize_step):
    """A new file renamed over the input and the old one renamed back, before the commit."""
    def swapping(*args, **keywords):
        os.rename(path, str(path) + ".old")
        rodalume.write(path, spectrum(4000))
        os.rename(str(path) + ".old", path)
        return summarize_step(*args, **keywords)
    return swapping


def test_a_peak_term_rewritten_between_the_passes_with_its_times_put_back_fails(threaded_client, tmp_path,
                                                                                  monkeypatch):
    rodalume.write(tmp_path / "in.fft", spectrum(4000))
    (tmp_path / "out.fft").write_bytes(b"an older output")
    monkeypatch.setattr(rodalume, "plan", rewriting_a_peak_term_keeping_the_times(tmp_path / "in.fft", rodalume.plan))

    with pytest.raises(OSError, match="in.fft: the file changed while it was being read"):
        rodalume.dask.invert_file(threaded_client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=5)

    assert (tmp_path / "out.fft").read_bytes() == b"an older output"
    assert left_beside(tmp_path / "out.fft") == ["out.fft"]


def test_a_new_file_renamed_over_the_input_and_the_old_renamed_back_fails(threaded_client, tmp_path, monkeypatch):
    rodalume.write(tmp_path / "in.fft", spectrum(4000))
    (tmp_path / "out.fft").write_bytes(b"an older output")
    monkeypatch.setattr(rodalume.dask, "_summarized",
                        swapping_the_input(tmp_path / "in.fft", rodalume.dask._summarized))

    with pytest.raises(OSError, match="in.fft: the file changed while it was being read"):
        rodalume.dask.invert_file(threaded_client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=5)

    assert (tmp_path / "out.fft").read_bytes() == b"an older output"
    assert left_beside(tmp_path / "out.fft") == ["out.fft"]


def test_the_temporary_file_is_never_wider_than_the_output_which_keeps_its_group(threaded_client, tmp_path,
                                                                                   monkeypatch):
    rodalume.write(tmp_path / "in.fft", spectrum(4000))
    (tmp_path / "out.fft").write_bytes(b"an older output")
    os.chmod(tmp_path / "out.fft", 0o640)
    groups = [g for g in os.getgroups() if g != os.getegid()]
    if groups:
        os.chown(tmp_path / "out.fft", -1, groups[0])
    group = os.stat(tmp_path / "out.fft").st_gid
    modes = []
    plan = rodalume.plan

    def noting_the_mode(*args, **keywords):
        hidden = [name for name in os.listdir(tmp_path) if name.startswith(".out.fft.")]
        modes.extend(os.stat(tmp_path / name).st_mode & 0o7777 for name in hidden)
        return plan(*args, **keywords)
    monkeypatch.setattr(rodalume, "plan", noting_the_mode)

    rodalume.dask.invert_file(threaded_client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=3)

    assert modes == [0o600]
    assert os.stat(tmp_path / "out.fft").st_mode & 0o7777 == 0o640
    assert os.stat(tmp_path / "out.fft").st_gid == group


def miscounting(apply_range, how):
    """_apply_range, but the counts of the range at offset 1600 lost, or counted twice."""
    def miscounted(word_range, *args, **keywords):
        counts = apply_range(word_range, *args, **keywords)
        if word_range[0] == 1600:
            counts = rodalume.apply_counted(keywords["plan"], np.zeros(0, np.float32), 1600)[1] if how == "lost" \
                else counts.merge(counts)
        return counts
    return miscounted


@pytest.mark.parametrize("how, message", [("lost", "hold 3200 words but span 4000"),
                                          ("twice", "hold 4800 words but span 4000")])
def test_counts_that_do_not_cover_the_spectrum_once_leave_the_output_as_it_was(threaded_client, tmp_path,
                                                                                monkeypatch, how, message):
    rodalume.write(tmp_path / "in.fft", spectrum(4000))
    (tmp_path / "out.fft").write_bytes(b"an older output")
    monkeypatch.setattr(rodalume.dask, "_apply_range", miscounting(rodalume.dask._apply_range, how))

    with pytest.raises(OSError, match="out.fft: the words written do not cover the spectrum once: .*" + message):
        rodalume.dask.invert_file(threaded_client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=5)

    assert (tmp_path / "out.fft").read_bytes() == b"an older output"
    assert left_beside(tmp_path / "out.fft") == ["out.fft"]


def test_cuts_one_range_per_worker_thread_unless_told(threaded_client, tmp_path, monkeypatch):
    rodalume.write(tmp_path / "in.fft", spectrum(4000))
    counts = []
    monkeypatch.setattr(rodalume.dask, "word_ranges",
                        lambda words, count: counts.append(count) or [(0, 2000), (2000, 4000)])
    for chunks in (None, 7):
        rodalume.dask.invert_file(threaded_client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=chunks)
    assert counts == [2, 7]


class DyingWorker(distributed.WorkerPlugin):
    """Ends its worker's process as a task writing the output starts, while the marker file is missing."""

    def __init__(self, marker, every_time):
        self.marker = marker
        self.every_time = every_time

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and "_apply_range" in str(key):
            if self.every_time or not os.path.exists(self.marker):
                open(self.marker, "w").close()
                os._exit(1)


@pytest.mark.parametrize("every_time", [False, True])
def test_a_worker_that_dies(tmp_path, every_time):
    """Once: the scheduler runs its ranges again elsewhere and the output is right. Every time: it is not replaced."""
    rodalume.write(tmp_path / "in.fft", spectrum(4000))
    rodalume.invert_file(tmp_path / "in.fft", tmp_path / "expected.fft")
    (tmp_path / "out.fft").write_bytes(b"an older output")
    with dask.config.set({"distributed.scheduler.allowed-failures": 1}), \
            distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                     dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        client.register_worker_plugin(DyingWorker(str(tmp_path / "died"), every_time))
        if every_time:
            with pytest.raises(distributed.KilledWorker):
                rodalume.dask.invert_file(client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=4)
            assert (tmp_path / "out.fft").read_bytes() == b"an older output"
        else:
            rodalume.dask.invert_file(client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=4)
            assert (tmp_path / "out.fft").read_bytes() == (tmp_path / "expected.fft").read_bytes()
    assert os.path.exists(tmp_path / "died")
    assert left_beside(tmp_path / "out.fft") == ["died", "expected.fft", "out.fft"]


def test_a_warning_turned_into_an_error_comes_with_the_output_in_place_and_says_so(threaded_client, tmp_path):
    rodalume.write(tmp_path / "in.fft", spectrum(4000))
    (tmp_path / "out.fft").write_bytes(b"an older output")
    with warnings.catch_warnings(), pytest.raises(rodalume.RodalumeWarning) as raised:
        warnings.simplefilter("error", rodalume.RodalumeWarning)
        rodalume.dask.invert_file(threaded_client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=3)
    assert raised.value.output_replaced is True
    assert (tmp_path / "out.fft").read_bytes() != b"an older output"
    assert left_beside(tmp_path / "out.fft") == ["out.fft"]


def test_ctrl_c_in_the_client_says_whether_the_output_was_replaced_and_leaves_no_temporary_file(threaded_client,
                                                                                                  tmp_path):
    rodalume.write(tmp_path / "in.fft", spectrum(5 * CHUNK_WORDS))
    started = time.monotonic()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        rodalume.dask.invert_file(threaded_client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=4)
    whole = time.monotonic() - started

    def run():
        rodalume.dask.invert_file(threaded_client, tmp_path / "in.fft", tmp_path / "out.fft", chunks=4)

    for error, was_replaced in interrupted_calls(tmp_path / "out.fft", run, [whole * k / 6 for k in range(1, 8)]):
        assert was_replaced == (error is None or getattr(error, "output_replaced", False))
        # Tasks cancelled but still running may hold it a moment longer.
        for _ in range(50):
            if left_beside(tmp_path / "out.fft") == ["out.fft"]:
                break
            time.sleep(0.1)
        assert left_beside(tmp_path / "out.fft") == ["out.fft"]


class WithoutRodalume(distributed.WorkerPlugin):
    """Makes its worker unable to import rodalume, as a worker of a cluster that lacks the module."""

    def setup(self, worker):
        class Refusing:
            @staticmethod
            def find_spec(name, path=None, target=None):
                if name == "rodalume" or name.startswith("rodalume."):
                    raise ModuleNotFoundError("No module named %r" % name)
                return None
        for name in [name for name in sys.modules if name == "rodalume" or name.startswith("rodalume.")]:
            del sys.modules[name]
        sys.meta_path.insert(0, Refusing)


def test_workers_without_the_module_fail_the_call_at_once_saying_so(tmp_path):
    rodalume.write(tmp_path / "in.fft", spectrum(64))
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        client.register_worker_plugin(WithoutRodalume())
        with pytest.raises(ImportError, match="1 of 1 workers cannot import the rodalume module .*every worker "
                                              "needs it"):
            rodalume.dask.invert_file(client, tmp_path / "in.fft", tmp_path / "out.fft")
    assert left_beside(tmp_path / "out.fft") == []
