#include "files.h"

#include <pybind11/stl.h>

#include <rodalume.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "arrays.h"
#include "options.h"
#include "results.h"
#include "status.h"

namespace rodalume_python {

namespace {

namespace py = pybind11;

// A path as the library takes it: str, bytes or os.PathLike, encoded as
// os.fsencode encodes it, so that any name the file system holds works.
std::string path_of(py::handle path, const char* function, const char* name) {
    auto bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    // The C string would end at the null byte and name another file.
    if (bytes.find('\0') != std::string::npos) {
        throw py::value_error(std::string("rodalume.") + function + ": " + name + " holds a null byte");
    }
    return bytes;
}

rodalume_byte_order byte_order_of(const std::string& name, const char* function) {
    // The same names as the tool's --byte-order and rodalume.read.
    if (name == "native") return RODALUME_BYTE_ORDER_NATIVE;
    if (name == "big") return RODALUME_BYTE_ORDER_BIG;
    if (name == "little") return RODALUME_BYTE_ORDER_LITTLE;
    throw py::value_error(std::string("rodalume.") + function + ": byte_order must be 'native', 'big' or 'little', "
                          "not " + std::string(py::repr(py::str(name))));
}

// The Python progress callable as the library's callback. The library calls
// it from threads of its own with the GIL released, so each call takes the
// GIL first. An exception it raises is kept, the first one only, and raised
// once the run is over: the run cannot be stopped from a callback, and
// later calls are skipped so that one fault is not reported many times.
struct ProgressForwarder {
    py::object callable;
    std::exception_ptr raised;

    static int call(void* context, int pass, uint64_t words_done, uint64_t words_total) {
        auto& self = *static_cast<ProgressForwarder*>(context);
        py::gil_scoped_acquire hold;
        if (self.raised) return 0;
        try {
            self.callable(pass, words_done, words_total);
        } catch (...) {
            self.raised = std::current_exception();
        }
        return 0;
    }
};

void write(py::handle path, py::handle words, const std::string& byte_order) {
    const std::string name = path_of(path, "write", "path");
    py::array input = checked_words(words, "write", "words", false);
    const rodalume_byte_order order = byte_order_of(byte_order, "write");
    int status;
    {
        py::gil_scoped_release release;
        status = rodalume_write_words(name.c_str(), words_of(input), count_of(input), order, nullptr);
    }
    check(status);
}

Result invert_file(py::handle input, py::handle output, double norm, bool unscaled, std::optional<double> water_level,
                   std::optional<int64_t> threads, const std::string& byte_order, bool sync, bool strict,
                   py::object progress) {
    const std::string input_name = path_of(input, "invert_file", "input");
    const std::string output_name = path_of(output, "invert_file", "output");
    rodalume_options options = options_of(norm, unscaled, water_level, threads, "invert_file");
    options.byte_order = byte_order_of(byte_order, "invert_file");
    options.sync = sync;
    options.strict = strict;
    if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
        throw py::type_error("rodalume.invert_file: progress must be a callable (pass, words_done, words_total) "
                             "or None, not a " + std::string(py::str(py::type::handle_of(progress).attr("__name__"))));
    }
    ProgressForwarder forwarder{progress, nullptr};
    rodalume_callbacks callbacks{};
    callbacks.progress = progress.is_none() ? nullptr : &ProgressForwarder::call;
    callbacks.context = &forwarder;
    rodalume_summary summary;
    int status;
    {
        py::gil_scoped_release release;
        status = rodalume_invert_file(input_name.c_str(), output_name.c_str(), &options, &callbacks, &summary);
    }
    // The run's own failure says more than a fault of the progress callable.
    check(status);
    if (forwarder.raised) std::rethrow_exception(forwarder.raised);
    return result_of(summary);
}

}  // namespace

void define_files(py::module_& module) {
    module.def("write", &write, py::arg("path"), py::arg("words"), py::arg("byte_order") = "native",
               R"(write(path, words, byte_order="native") -> None

Writes the float32 words of `words` (a 1-D C-contiguous array of native
float32, as for invert; any count) bare to `path` in byte_order ('native',
'big' or 'little', as the tool's --byte-order), bit for bit, NaN payloads
too. Written the tool's safe way: into an unnamed temporary file beside
`path`, renamed over it only once every word is written, so that an
existing file is replaced whole or not at all.

Raises OSError with the tool's message ("PATH: CAUSE") when the file cannot
be written (nothing is then replaced), TypeError for words that are not
such an array, ValueError for an unknown byte order or a path holding a
null byte. Releases the GIL while it writes.)");
    module.def("invert_file", &invert_file, py::arg("input"), py::arg("output"), py::arg("norm") = 1.0,
               py::kw_only(), py::arg("unscaled") = false, py::arg("water_level") = py::none(),
               py::arg("threads") = py::none(), py::arg("byte_order") = "native", py::arg("sync") = false,
               py::arg("strict") = false, py::arg("progress") = py::none(),
               R"(invert_file(input, output, norm=1.0, *, unscaled=False, water_level=None, threads=None,
            byte_order="native", sync=False, strict=False, progress=None) -> Result

The rodalume tool's whole run from file to file: the reciprocal of the
spectrum file `input` ("-" for standard input) written to `output`, the
same words as `rodalume input output norm` writes, streamed in bounded
memory whatever the file's size. The output is written into an unnamed
temporary file and renamed over `output` only once every word is written
and the input is checked unchanged; on any failure nothing is replaced.
Paths are str, bytes or os.PathLike.

norm, unscaled, water_level, threads: as for invert.
byte_order: 'native', 'big' or 'little': of both files' words, as with the
    tool's --byte-order.
sync: flush the output and its directory to stable storage before
    returning, as with --sync.
strict: a warning about the output (words not finite, an infinite peak, a
    final factor of 0 or not finite, the byte-order hint) fails the run
    with rodalume.StrictError, nothing replaced, as with --strict.
progress: None, or a callable progress(pass, words_done, words_total),
    called a few times a second and as each pass ends, always with the GIL
    held (from a thread of the library's). pass is 1 or 2 (a run with the
    final factor exactly 1 and no water level makes one pass, pass 1 only);
    0 while a stream that is not a regular file is copied first, words_total
    then 0 and words_done counting the bytes copied. Each pass that
    completes ends with a call whose words_done is its words_total. An
    exception it raises does not stop the run: the first one is raised once
    the run is over (after the output is in place), and it is not called
    again.

Returns the run's rodalume.Result, whose warnings are the tool's (a
trailing partial word of the input, 'trailing_partial_word', first).
Raises OSError with the tool's message ("PATH: CAUSE") when the input cannot
be read, is not a spectrum (an odd word count) or changes while read, when
the output cannot be written, and when the output is refused (a terminal,
standard output, the input's own file); rodalume.StrictError, a subclass of
ValueError, when strict refuses the result; ValueError for options out of
range and paths holding a null byte; TypeError for a progress that is not
callable. Releases the GIL while it runs.)");
}

}  // namespace rodalume_python
