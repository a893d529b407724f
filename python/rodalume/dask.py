"""One spectrum file inverted on a dask cluster, each worker reading and writing its own word ranges.

    from distributed import Client
    import rodalume.dask
    with Client("tcp://scheduler:8786") as client:
        result = rodalume.dask.invert_file(client, "/shared/filter.fft", "/shared/inverse.fft", water_level=40)

The file is cut into word ranges at even offsets, one task each. A worker
reads its range from the input in reads of a few MiB and scans it; the scans
are merged in a tree of pairs on the workers; the client makes one plan; a
worker reads its range again, applies the plan, writes the words at their
offset into a temporary file beside the output and returns what it counted;
the counts are merged in a tree too. Only scans, plans and counts travel, a
few bytes each, so neither a worker nor the client ever holds more than a
few reads of the file, however large it is. The output is renamed into place
only once every range is written and the counts cover the spectrum once
(rodalume.summarize); until then an existing output stays as it was, and on
any failure the temporary file is removed. The words are exactly those
rodalume.invert_file writes, and the Result its Result.

Every worker must see the input and the output's directory under the same
absolute paths as the client, and run as the same user. Needs Debian's
python3-dask and python3-distributed; `import rodalume` does not import this.
"""
import contextlib
import dataclasses
import errno
import os
import secrets
import stat

import numpy as np

import rodalume

from . import _byte_orders, _pieces, _results

__all__ = ["invert_file", "word_ranges"]

# Words per read: small enough that a worker's memory stays a few MiB whatever
# its range, large enough that reads and calls cost little beside the words.
READ_WORDS = 1 << 20
# Bytes per write. A write takes page-cache blocks as large as itself, and on a virtual machine large blocks may
# come back from the host page by page: writing 1 GiB in 4 MiB writes took 2 to 3 s where 256 KiB ones took 0.7 s
# (the tool's pieces are this size for the same reason: lib/files/write_pieces.h).
WRITE_BYTES = 256 << 10
_WORD_BYTES = 4


def word_ranges(words, count):
    """The (start, end) word ranges, count of them cut at even offsets, as equal as can be; empty ones left out."""
    terms = words // 2
    edges = [2 * (terms * i // count) for i in range(count)] + [words]
    return [(start, end) for start, end in zip(edges[:-1], edges[1:]) if end > start]


def _swaps(byte_order):
    """Whether the file's words must be swapped to native order and back, or a ValueError for an unknown order."""
    return not _byte_orders.word_type(byte_order, "dask.invert_file").isnative


def _read_exactly(fd, path, buffer, offset):
    """Fills buffer from the file at byte offset; a short file is an input that changed under the run."""
    view = memoryview(buffer).cast("B")
    done = 0
    while done < len(view):
        got = os.preadv(fd, [view[done:]], offset + done)
        if got == 0:
            raise OSError(errno.EIO, "%s: the file changed while it was being read" % path)
        done += got


def _write_exactly(fd, buffer, offset):
    view = memoryview(buffer).cast("B")
    done = 0
    while done < len(view):
        done += os.pwrite(fd, view[done:done + WRITE_BYTES], offset + done)


def _reads(fd, path, start, end, swap):
    """The range's words, one read at a time, as native float32 with their word offset; one buffer reused."""
    buffer = np.empty(min(READ_WORDS, end - start), dtype=np.uint32)
    for offset in range(start, end, READ_WORDS):
        bits = buffer[:min(READ_WORDS, end - offset)]
        _read_exactly(fd, path, bits, offset * _WORD_BYTES)
        if swap:
            bits.byteswap(inplace=True)
        yield offset, bits.view(np.float32)


def _scan_range(word_range, path, swap):
    """Runs on a worker: the merged scans of its range's reads."""
    start, end = word_range
    merged = None
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        for offset, words in _reads(fd, path, start, end, swap):
            scan = rodalume.scan(words, offset)
            merged = scan if merged is None else merged.merge(scan)
    finally:
        os.close(fd)
    return merged


def _merge(left, right):
    return left.merge(right)


def _apply_range(word_range, plan, path, temporary, swap, sync):
    """Runs on a worker: reads the range again, applies the plan, writes the words at their offset; returns the
    merged rodalume.Counts of its reads.

    Writing the same words to the same place again is harmless, so the
    scheduler may run the task once more when a worker dies; only one
    result of a task is kept, so its counts count once.
    """
    start, end = word_range
    merged = None
    source = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        # Never O_CREAT: once the client has removed the temporary file, a late task fails instead of making one.
        target = os.open(temporary, os.O_WRONLY | os.O_CLOEXEC)
        try:
            for offset, words in _reads(source, path, start, end, swap):
                _, counts = rodalume.apply_counted(plan, words, offset, out=words)
                merged = counts if merged is None else merged.merge(counts)
                bits = words.view(np.uint32)
                if swap:
                    bits.byteswap(inplace=True)
                _write_exactly(target, bits, offset * _WORD_BYTES)
            if sync:
                os.fsync(target)
        finally:
            os.close(target)
    finally:
        os.close(source)
    return merged


def _merged_in_a_tree(client, pieces):
    """Merges futures of scans or counts pairwise on the workers; only the last merged one comes to the client."""
    while len(pieces) > 1:
        pairs = [client.submit(_merge, pieces[i], pieces[i + 1], pure=False) for i in range(0, len(pieces) - 1, 2)]
        pieces = pairs + pieces[len(pieces) - len(pieces) % 2:]
    return pieces[0].result()


def _spectrum_words(path, size):
    """The input's word count, refused as rodalume.invert_file refuses it, and the warnings of its size: that of
    a trailing partial word, or none."""
    words, partial = divmod(size, _WORD_BYTES)
    if words < 2 or words % 2:
        raise OSError(errno.EINVAL, "%s: %d word%s not form a spectrum (an even count of at least 2 is needed)"
                      % (path, words, " does" if words == 1 else "s do"))
    if not partial:
        return words, ()
    text = "ignored a trailing partial word of %d byte%s" % (partial, "" if partial == 1 else "s")
    return words, (rodalume.RodalumeWarning(text, "trailing_partial_word", partial, "input", text),)


def _unchanged(before, after):
    return (before.st_ino, before.st_size, before.st_mtime_ns) == (after.st_ino, after.st_size, after.st_mtime_ns)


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
    `client`. chunks: how many word ranges (tasks) the file is cut into;
    None for one per worker thread. The client neither reads nor writes a
    word of the files; with sync the workers flush their writes and the
    client the output's directory.

    Returns the run's rodalume.Result, that of invert_file (a trailing
    partial word's warning first), each warning also issued with
    warnings.warn, but for threads, which is 0, and invert_file's byte-order
    hint, which needs the first words: in its place come what the words earn
    as they read (such as a water level to try), as rodalume.summarize
    gives. Raises OSError naming the file as invert_file does for an input
    that is not a spectrum, or for one that is not a regular file (a pipe
    cannot be read in ranges), and naming the output when the workers'
    counts do not cover the spectrum once. On any failure, a worker's
    exception or one that died more often than the scheduler allows, the
    temporary file is removed and `output` left as it was.
    """
    swap = _swaps(byte_order)
    if chunks is not None and chunks < 1:
        raise ValueError("rodalume.dask.invert_file: chunks must be 1 or more, not %r" % (chunks,))
    # Workers have their own working directories: they get the paths the client resolved.
    input_path = os.path.abspath(input)
    output_path = os.path.realpath(output)  # a link's target is replaced, the link stays
    before = os.stat(input_path)
    if not stat.S_ISREG(before.st_mode):
        raise OSError(errno.EINVAL, "%s: cannot read the input: a cluster run reads only a regular file, in ranges"
                      % input)
    words, size_warnings = _spectrum_words(input, before.st_size)
    directory, name = os.path.split(output_path)
    existing = _existing_output(output, output_path)
    temporary, fd = _create_temporary(directory, name)
    tasks = []
    try:
        os.ftruncate(fd, words * _WORD_BYTES)
        os.close(fd)
        fd = -1
        cut = word_ranges(words, chunks or sum(client.nthreads().values()) or 1)
        tasks = client.map(_scan_range, cut, path=input_path, swap=swap, pure=False)
        scan = _merged_in_a_tree(client, tasks)
        plan = rodalume.plan(scan, norm, unscaled=unscaled, water_level=water_level)
        tasks = client.map(_apply_range, cut, plan=plan, path=input_path, temporary=temporary, swap=swap, sync=sync,
                           pure=False)
        result = _summarized(scan, plan, _merged_in_a_tree(client, tasks), byte_order, size_warnings, output)
        if not _unchanged(before, os.stat(input_path)):
            raise OSError(errno.EIO, "%s: the file changed while it was being read" % input)
        if existing is not None:
            os.chmod(temporary, existing.st_mode & 0o7777)
        os.replace(temporary, output_path)
    except BaseException:
        if fd >= 0:
            os.close(fd)
        _remove(temporary)
        # Tasks still running would write on into the removed file: harmless, but work for nothing. The client may
        # have lost its scheduler, which is no reason to hide the failure that brought us here.
        with contextlib.suppress(Exception):
            client.cancel(tasks)
        raise
    if sync:
        _sync_directory(directory)
    _results.issue(result, stacklevel=2)
    return result


def _existing_output(output, output_path):
    """The status of the file to be replaced, None when there is none; anything but a regular file is refused."""
    try:
        existing = os.stat(output_path)
    except FileNotFoundError:
        return None
    if not stat.S_ISREG(existing.st_mode):
        raise OSError(errno.EINVAL, "%s: cannot write the output: a cluster run replaces only a regular file"
                      % output)
    return existing


def _create_temporary(directory, name):
    """A new hidden file ".NAME.xxxxxx" beside the output, made exclusively, with a new output's mode."""
    while True:
        temporary = os.path.join(directory, ".%s.%s" % (name[:200], secrets.token_hex(3)))
        try:
            return temporary, os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        except FileExistsError:
            continue


def _remove(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def _sync_directory(directory):
    fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
