/*
 * Gives Python the library's file write and its file-to-file inversion. Both first encode their
 * paths with path_of, then run the library call through an Interruption, so the GIL is released on
 * a worker thread while the calling thread watches for signals and for exceptions from the
 * progress callable. invert_file builds its options through options_of and flag_of and checks that
 * progress is callable or None before any work starts. It reports success twice: in the summary
 * dict it returns, and as a True appended to the caller's list `replaced`.
 */
#include "files.h"

#include <pybind11/stl.h>

#include <rodalume.h>

#include <cstdint>
#include <optional>
#include <string>

#include "arrays.h"
#include "interruption.h"
#include "options.h"
#include "results.h"

namespace rodalume_python {

namespace py = pybind11;

std::string path_of(py::handle path, const char* function, const char* name) {
    // os.fsencode turns str and os.PathLike into bytes with the file system's encoding and passes
    // bytes through unchanged; casting that result to std::string keeps every byte, embedded nulls
    // included, which is why the check below can find them.
    auto bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    // The C string would end at the null byte and name another file.
    if (bytes.find('\0') != std::string::npos) {
        throw py::value_error(std::string("rodalume.") + function + ": " + name + " holds a null byte");
    }
    return bytes;
}

namespace {

void write(py::handle path, py::handle words, rodalume_byte_order order) {
    // Both arguments are checked before the Interruption starts, so a bad path or array raises
    // before any thread is made.
    const std::string name = path_of(path, "write", "path");
    py::array input = checked_words(words, "write", "words", false);
    Interruption interruption;
    interruption.run([&] {
        return rodalume_write_words(name.c_str(), words_of(input), count_of(input), order, interruption.callbacks());
    });
}

py::dict invert_file(py::handle input, py::handle output, py::handle norm, py::handle unscaled, py::handle water_level,
                     py::handle threads, rodalume_byte_order byte_order, py::handle sync, py::handle strict,
                     py::object progress, py::list replaced) {
    const std::string input_name = path_of(input, "invert_file", "input");
    const std::string output_name = path_of(output, "invert_file", "output");
    const rodalume_options options =
        options_of(norm, unscaled, water_level, threads, "invert_file", byte_order,
                   flag_of(sync, "invert_file", "sync"), flag_of(strict, "invert_file", "strict"));
    // Checked here, before the run, because a non-callable would otherwise raise only on the first
    // progress tick, inside the library's thread, and stop the run partway.
    if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
        throw py::type_error(
            "rodalume.invert_file: progress must be a callable (pass, words_done, words_total) "
            "or None, not a " +
            std::string(py::str(py::type::handle_of(progress).attr("__name__"))));
    }
    Interruption interruption(progress);
    rodalume_summary summary;
    // Read once the run's thread has ended: an exception raised as the call
    // returns (a signal's, stopping a run that could no longer stop) still
    // finds the output in place noted in `replaced`.
    int status = -1;
    try {
        interruption.run([&] {
            status = rodalume_invert_file(input_name.c_str(), output_name.c_str(), &options, interruption.callbacks(),
                                          &summary);
            return status;
        });
    } catch (...) {
        if (status == RODALUME_OK) replaced.append(true);
        throw;
    }
    // Reached only when run() neither rethrew a stopping exception nor found a failing status, so
    // the output is in place.
    replaced.append(true);
    return summary_of(summary);
}

}  // namespace

void define_files(py::module_& module) {
    // The names are parsed once, in the package's Python (_byte_orders.py).
    py::enum_<rodalume_byte_order>(module, "ByteOrder", "The library's byte orders of a file's words.")
        .value("NATIVE", RODALUME_BYTE_ORDER_NATIVE)
        .value("BIG", RODALUME_BYTE_ORDER_BIG)
        .value("LITTLE", RODALUME_BYTE_ORDER_LITTLE);
    module.def("write", &write, py::arg("path"), py::arg("words"), py::arg("byte_order"),
               "The library's safe write, behind rodalume.write, which documents it.");
    module.def("invert_file", &invert_file, py::arg("input"), py::arg("output"), py::arg("norm"), py::kw_only(),
               py::arg("unscaled"), py::arg("water_level"), py::arg("threads"), py::arg("byte_order"), py::arg("sync"),
               py::arg("strict"), py::arg("progress"), py::arg("replaced"),
               "The library's file run, behind rodalume.invert_file, which documents it: returns its summary as "
               "a dict, and appends True to the list `replaced` once the output is in place.");
}

}  // namespace rodalume_python
