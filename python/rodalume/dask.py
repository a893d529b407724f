"""One spectrum file inverted on a dask cluster, each worker reading and writing its own word ranges.

    from distributed import Client
    import rodalume.dask
    with Client("tcp://scheduler:8786") as client:
        result = rodalume.dask.invert_file(client, "/shared/filter.fft", "/shared/inverse.fft", water_level=40)

The file is cut into word ranges at even offsets, one task each, and run
with the library's parts for runs by range, which keep the file run's
promises: the client draws the run's key, opens the input (recording which
file it is and when it last changed) and creates the output's hidden
temporary file beside it; a worker opens the input again by path (refused
unless it is the same file, unchanged), scans its range and fingerprints
each chunk of it under the key; the scans are merged in a tree of pairs on
the workers and the client makes one plan; a worker reads its range again,
checks each chunk against its fingerprints, applies the plan and writes the
words at their place; the counts are merged in a tree too. The client
commits: the output is renamed into place only once the counts cover the
spectrum once and the input was written at no moment since it was opened,
as far as the system tells. This module only orchestrates: every check is
the library's. Only the key, identities, scans, fingerprints, plans and
counts travel, a few KiB, so neither a worker nor the client ever holds
more than a chunk of the file, however large it is. The words are exactly
those rodalume.invert_file writes, and the Result its Result.

Every worker must have the rodalume module, see the input and the
output's directory under the same absolute paths as the client, and run as
the same user. Needs Debian's python3-dask and python3-distributed;
`import rodalume` does not import this.
"""
import contextlib
import dataclasses
import errno
import os

import rodalume

from . import _byte_orders, _native, _pieces, _results

__all__ = ["invert_file", "word_ranges"]


def word_ranges(words, count):
    """The (start, end) word ranges, count of them cut at even offsets, as equal as can be; empty ones left out."""
    terms = words // 2
    edges = [2 * (terms * i // count) for i in range(count)] + [words]
    return [(start, end) for start, end in zip(edges[:-1], edges[1:]) if end > start]


def _scan_range(word_range, path, byte_order, identity, run_key):
    """Runs on a worker: the range's Scan and its chunks' fingerprints (bytes)."""
    start, end = word_range
    with _native.RangeInput(path, byte_order, identity) as opened:
        return opened.scan(run_key, start, end - start)


def _merge(left, right):
    return left.merge(right)


def _scan_of(scanned):
    return scanned[0]


def _apply_range(word_range, scanned, path, byte_order, identity, run_key, plan, share):
    """Runs on a worker: the range read again, checked against its fingerprints, the plan applied and the words
    written at their place; returns the Counts.

    Writing the same words to the same place again is harmless, so the
    scheduler may run the task once more when a worker dies; only one
    result of a task is kept, so its counts count once.
    """
    start, end = word_range
    with _native.RangeInput(path, byte_order, identity) as opened:
        output = _native.RangeOutput.open(share)
        try:
            counts = opened.apply(run_key, plan, start, end - start, scanned[1], output)
        except BaseException:
            with contextlib.suppress(Exception):
                output.close()
            raise
        output.close()  # flushed first when sync was asked
    return counts


def _merged_in_a_tree(client, pieces):
    """Merges futures of scans or counts pairwise on the workers; only the last merged one comes to the client."""
    while len(pieces) > 1:
        pairs = [client.submit(_merge, pieces[i], pieces[i + 1], pure=False) for i in range(0, len(pieces) - 1, 2)]
        pieces = pairs + pieces[len(pieces) - len(pieces) % 2:]
    return pieces[0].result()


def _check_workers(client):
    """Fails at once, naming them, when some workers cannot import the rodalume module: their tasks would never
    run. Asked through a builtin, which every worker can unpickle."""
    answers = client.run(eval, "__import__('rodalume._native') and None", on_error="return")
    lacking = sorted(worker for worker, answer in answers.items() if isinstance(answer, BaseException))
    if lacking:
        raise ImportError("rodalume.dask.invert_file: %d of %d workers cannot import the rodalume module (%s: %s); "
                          "every worker needs it" % (len(lacking), len(answers), ", ".join(lacking),
                                                     answers[lacking[0]]))


def _size_warnings(trailing_bytes):
    """The warning of a trailing partial word, as rodalume.invert_file gives it, or none."""
    if not trailing_bytes:
        return ()
    text = "ignored a trailing partial word of %d byte%s" % (trailing_bytes, "" if trailing_bytes == 1 else "s")
    return (rodalume.RodalumeWarning(text, "trailing_partial_word", trailing_bytes, "input", text),)


def _summarized(scan, plan, counts, byte_order, size_warnings, path):
    """The run's Result, as rodalume.invert_file gives it: the warnings of the input's size first. Counts that do
    not cover the spectrum once, some words not written or written twice, are an OSError naming the output."""
    try:
        result = _pieces.result_of(scan, plan, counts, _results.FILES)
    except ValueError as error:
        raise OSError(errno.EIO, "%s: the words written do not cover the spectrum once: %s" % (path, error)) \
            from error
    return dataclasses.replace(result, warnings=size_warnings + result.warnings)


def invert_file(client, input, output, norm=1.0, *, unscaled=False, water_level=None, byte_order="native",
                sync=False, chunks=None):
    """invert_file(client, input, output, norm=1.0, *, unscaled=False, water_level=None, byte_order="native",
    sync=False, chunks=None) -> Result

    Writes to `output` the words rodalume.invert_file writes for `input` and
    the same options, running on the workers of the distributed.Client
    `client`, with rodalume.invert_file's guarantees: the output is replaced
    only once every word is written and the input was written at no moment
    since the call opened it, as far as the system tells (its change time,
    size and identity checked before the commit, each chunk's words checked
    in pass 2 against pass 1's keyed fingerprints); until then the words go
    to a hidden temporary file beside the output, never readable by more
    users than the output (0600, or its mode if stricter), which takes the
    old output's mode, owner (where it may) and group at the commit. chunks:
    how many word ranges (tasks) the file is cut into; None for one per
    worker thread. The client neither reads nor writes a word of the files;
    with sync the workers flush their writes, and the commit the output and
    its directory.

    Returns the run's rodalume.Result, that of invert_file (a trailing
    partial word's warning first), each warning also issued with
    warnings.warn, but for threads, which is 0, and invert_file's byte-order
    hint, which needs the first words: in its place come what the words earn
    as they read (such as a water level to try), as rodalume.summarize
    gives.

    Raises ImportError at once when some workers cannot import rodalume;
    OSError with the library's message ("PATH: CAUSE") for an input that is
    not a spectrum, or not a regular file (a pipe cannot be read in ranges),
    or changed while the run read it, for an output that cannot be written
    or is refused (not a regular file, standard output or error, a
    terminal), and naming the output when the workers' counts do not cover
    the spectrum once; a worker's exception, or distributed.KilledWorker
    for a task that killed its workers more often than the scheduler
    allows. Every exception means the output was not replaced and no
    temporary file is left (a KeyboardInterrupt in the client included),
    but for two, which come with the output in place and carry the
    attribute output_replaced = True (and a note saying so): a
    RodalumeWarning turned into an error by a warnings filter, raised as
    the warnings are issued after the commit, and an exception a signal
    handler raises (KeyboardInterrupt) during the commit or after it. (With
    sync, a directory that cannot be flushed once the output is renamed
    into place gives an OSError that says so in its message, not in that
    attribute.)
    """
    order = _byte_orders.library_order(byte_order, "dask.invert_file")
    if chunks is not None and chunks < 1:
        raise ValueError("rodalume.dask.invert_file: chunks must be 1 or more, not %r" % (chunks,))
    _check_workers(client)
    # Workers have their own working directories: they get the paths the client resolved.
    input_path = os.path.abspath(input)
    output_path = os.path.abspath(output)
    run_key = _native.draw_run_key()
    tasks = []
    with _native.RangeInput(input_path, order) as opened:
        identity = opened.identity()
        leader, share = _native.RangeOutput.create(output_path, opened, sync)
        try:
            cut = word_ranges(opened.words, chunks or sum(client.nthreads().values()) or 1)
            # Not `key`, which names a task for client.map.
            common = dict(path=input_path, byte_order=order, identity=identity, run_key=run_key)
            scanned = client.map(_scan_range, cut, pure=False, **common)
            tasks = list(scanned)
            scan = _merged_in_a_tree(client, [client.submit(_scan_of, one, pure=False) for one in scanned])
            plan = rodalume.plan(scan, norm, unscaled=unscaled, water_level=water_level)
            tasks = client.map(_apply_range, cut, scanned, plan=plan, share=share, pure=False, **common)
            result = _summarized(scan, plan, _merged_in_a_tree(client, tasks), byte_order,
                                 _size_warnings(opened.trailing_bytes), output)
            leader.commit(opened)
            _results.issue(result, stacklevel=2)
        except BaseException as error:
            if leader.committed:
                _results.mark_replaced(error)
            else:
                # Tasks still running would write on into the removed file: harmless, but work for nothing. The
                # client may have lost its scheduler, which is no reason to hide the failure that brought us here.
                with contextlib.suppress(Exception):
                    client.cancel(tasks)
            raise
        finally:
            leader.close()  # the temporary file removed unless committed
    return result
