"""Spectrum files: reading and writing words, and the tool's whole file-to-file run."""
import numpy as np

from . import _byte_orders, _native, _results


def read(path, byte_order="native"):
    """Return the words of a spectrum file as a new native float32 array.

    byte_order: 'native', 'big' or 'little', the order the file was written
    in, as with the tool's --byte-order. The words are read bare, bit for bit
    (NaN payloads too); a trailing partial word is ignored, as the tool
    ignores it. Raises OSError naming the file when it cannot be read, and
    ValueError for an unknown byte order.
    """
    word_type = _byte_orders.word_type(byte_order, "read")
    with open(path, "rb") as f:
        data = f.read()
    bits = np.frombuffer(data, dtype=word_type, count=len(data) // word_type.itemsize)
    return bits.astype(np.uint32).view(np.float32)


def write(path, words, byte_order="native"):
    """write(path, words, byte_order="native") -> None

    Writes the float32 words of `words` (a 1-D C-contiguous array of native
    float32, as scan and apply take; any count) bare to `path` in byte_order
    ('native', 'big' or 'little', as the tool's --byte-order), bit for bit,
    NaN payloads too. Written the tool's safe way: into an unnamed temporary
    file beside `path`, renamed over it only once every word is written, so
    that an existing file is replaced whole or not at all.

    Raises OSError when the file cannot be written (nothing is then
    replaced): where the system's error is the cause, the subclass Python
    raises for it (FileNotFoundError, PermissionError, ...) with errno and
    filename set, as open() does; else with the tool's message ("PATH:
    CAUSE"). TypeError for words that are not such an array (saying how to
    convert them), ValueError for an unknown byte order or a path holding a null byte. Releases the GIL while
    it writes. Ctrl-C stops a long write soon (at the library's next progress
    tick, ten times a second) and raises KeyboardInterrupt, as it does any
    exception a signal handler raises: nothing is replaced and no temporary
    file is left.
    """
    _native.write(path, words, _byte_orders.library_order(byte_order, "write"))


def invert_file(input, output, norm=1.0, *, unscaled=False, water_level=None, threads=None,
                byte_order="native", sync=False, strict=False, progress=None):
    """invert_file(input, output, norm=1.0, *, unscaled=False, water_level=None, threads=None,
                byte_order="native", sync=False, strict=False, progress=None) -> Result

    The rodalume tool's whole run from file to file: the reciprocal of the
    spectrum file `input` ("-" for standard input) written to `output`, the
    same words as `rodalume input output norm` writes, streamed in bounded
    memory whatever the file's size. The output is written into an unnamed
    temporary file and renamed over `output` only once every word is written
    and the input is checked unchanged; on any failure nothing is replaced.
    Paths are str, bytes or os.PathLike.

    norm, unscaled, water_level, threads: as for invert.
    byte_order: 'native', 'big' or 'little': of both files' words, as with
        the tool's --byte-order.
    sync: flush the output and its directory to stable storage before
        returning, as with --sync.
    strict: a warning that says the output is unusable fails the run with
        rodalume.StrictError, nothing replaced, as with --strict: the causes
        nonfinite_output, infinite_peak, zero_factor, factor_not_finite,
        final_factor_zero, final_factor_not_finite, second_word_overflows,
        output_underflow and byte_order.
    progress: None, or a callable progress(pass, words_done, words_total),
        called a few times a second and as each pass ends, always with the
        GIL held (from a thread of the library's). pass is 1 or 2 (a run
        with the final factor exactly 1 and no water level makes one pass,
        pass 1 only); 0 while a stream that is not a regular file is copied
        first, words_total then 0 and words_done counting the bytes copied.
        Each pass that completes ends with a call whose words_done is its
        words_total. An exception it raises stops the run, nothing replaced
        and no temporary file left, and is raised; it is not called again.

    Returns the run's rodalume.Result, whose warnings are the tool's (a
    trailing partial word of the input, 'trailing_partial_word', first),
    each also issued with warnings.warn in the category
    rodalume.RodalumeWarning. Raises OSError when the input cannot be read,
    is not a spectrum (an odd word count) or changes while read, when the
    output cannot be written, and when the output is refused (a terminal,
    standard output, the input's own file): where the system's error is the
    cause (a file that does not exist or may not be read or written), the
    subclass Python raises for it (FileNotFoundError, PermissionError, ...)
    with errno and filename set, as rodalume.read does; else with the tool's
    message ("PATH: CAUSE"); rodalume.StrictError, a subclass of ValueError, when strict
    refuses the result; ValueError for options out of range and paths
    holding a null byte; TypeError for a progress that is not callable.
    Releases the GIL while it runs. Ctrl-C stops the run soon, as it stops
    write, nothing replaced, and raises KeyboardInterrupt.

    Every exception means the output was not replaced, but for two, which
    come with the output in place and carry the attribute
    output_replaced = True (and a note saying so): a RodalumeWarning turned
    into an error by a warnings filter (warnings.simplefilter("error")),
    raised as the warnings are issued after the run, and an exception a
    signal handler raises (KeyboardInterrupt) once the run can no longer
    stop, during the commit or after it. Test it with
    getattr(error, "output_replaced", False). (With sync, a directory that
    cannot be flushed once the output is renamed into place gives an
    OSError that says so in its message, not in that attribute.)
    """
    replaced = []
    try:
        summary = _native.invert_file(input, output, norm, unscaled=unscaled, water_level=water_level,
                                      threads=threads,
                                      byte_order=_byte_orders.library_order(byte_order, "invert_file"),
                                      sync=sync, strict=strict, progress=progress, replaced=replaced)
        result = _results.result_of(summary, norm, _results.FILES)
        _results.issue(result, stacklevel=2)
    except BaseException as error:
        if replaced:
            _results.mark_replaced(error)
        raise
    return result
