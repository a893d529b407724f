// rodalume._native: the library's calls for numpy and files. Thin on
// purpose: it checks arguments, turns arrays into pointers and statuses into
// exceptions, and releases the GIL while the library works; every word's
// arithmetic is the library's. The rodalume package re-exports it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <rodalume.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "arrays.h"
#include "files.h"
#include "interruption.h"
#include "options.h"
#include "pieces.h"
#include "ranges.h"
#include "results.h"
#include "status.h"
#include "sub_runs.h"

namespace rodalume_python {

namespace {

namespace py = pybind11;

// The offset arrives as a signed 64-bit integer so that a negative one is reported in a ValueError
// instead of wrapping to a huge unsigned offset; whether it is even is not checked here.
uint64_t offset_of(int64_t offset, const char* function) {
    if (offset < 0) {
        throw py::value_error(std::string("rodalume.") + function + ": offset must be 0 or more, not " +
                              std::to_string(offset));
    }
    return static_cast<uint64_t>(offset);
}

// Arguments are checked in this order (spectrum, then the options, then out), so the first bad one
// is the one reported; output_words makes a new array when out is None, or else requires out to be
// the input itself or apart from it.
py::tuple invert(py::handle spectrum, py::handle norm, py::handle unscaled, py::handle water_level, py::handle threads,
                 py::handle out) {
    py::array input = checked_words(spectrum, "invert", "spectrum", false);
    const rodalume_options options = options_of(norm, unscaled, water_level, threads, "invert");
    py::array output = output_words(out, input, "invert");
    rodalume_summary summary;
    // A short run ends sooner than the threads that could stop it start.
    if (count_of(input) < uninterrupted_words) {
        // status is only read after the GIL is taken back, because check() turns a failing status
        // into a Python exception and that needs the GIL.
        int status;
        {
            py::gil_scoped_release release;
            status = rodalume_invert(words_of(input), writable_words_of(output), count_of(input), &options, &summary);
        }
        check(status);
        return py::make_tuple(output, summary_of(summary));
    }
    // Example: 4,194,304 words is at least uninterrupted_words (2,097,152), so the run takes this
    // path; with no progress callable, the Interruption's callback only passes on a stop request
    // after a signal.
    Interruption interruption;
    interruption.run([&] {
        return rodalume_invert_with(words_of(input), writable_words_of(output), count_of(input), &options,
                                    interruption.callbacks(), &summary);
    });
    return py::make_tuple(output, summary_of(summary));
}

// scan_in_sub_runs fills result.data directly, cutting the input into sub-runs with a check for
// signals between them, so the Scan returned is the only copy made.
Scan scan(py::handle words, int64_t offset) {
    py::array input = checked_words(words, "scan", "words", false);
    const uint64_t start = offset_of(offset, "scan");
    Scan result;
    scan_in_sub_runs(words_of(input), count_of(input), start, result.data);
    return result;
}

// plan takes no threads and leaves the file-only options (byte order, sync, strict) at their
// defaults; when the merged scans do not cover the spectrum, check() raises the library's failing
// status.
Plan plan(const Scan& merged, py::handle norm, py::handle unscaled, py::handle water_level) {
    const rodalume_options options = options_of(norm, unscaled, water_level, py::none(), "plan");
    Plan result;
    check(rodalume_plan_spectrum(&merged.data, &options, &result.data));
    return result;
}

// The output of apply (or apply_counted, `function`) and the counts of the piece.
std::pair<py::array, Counts> applied(const Plan& plan, py::handle words, int64_t offset, py::handle out,
                                     const char* function) {
    // apply and apply_counted share this so that they check their arguments, and name themselves
    // in errors, the same way; the counts are always gathered, and apply drops them.
    py::array input = checked_words(words, function, "words", false);
    const uint64_t start = offset_of(offset, function);
    py::array output = output_words(out, input, function);
    Counts counts;
    apply_in_sub_runs(plan.data, words_of(input), writable_words_of(output), count_of(input), start, counts.data);
    return {output, counts};
}

py::array apply(const Plan& plan, py::handle words, int64_t offset, py::handle out) {
    return applied(plan, words, offset, out, "apply").first;
}

std::pair<py::array, Counts> apply_counted(const Plan& plan, py::handle words, int64_t offset, py::handle out) {
    return applied(plan, words, offset, out, "apply_counted");
}

// The three arguments are objects the module made, so nothing is checked here; whether they agree,
// such as counts with a piece merged twice, is the library's to refuse through its status.
py::dict summarize(const Scan& scan, const Plan& plan, const Counts& counts) {
    rodalume_summary summary;
    check(rodalume_summarize(&scan.data, &plan.data, &counts.data, &summary));
    return summary_of(summary);
}

// The advice as (level in dB or None, noise floor).
py::tuple suggest_water_level(py::handle recording, py::handle filter) {
    // The two spectra are checked separately, then must have the same word count because the
    // library call takes one count for both; for example, 1024 and 1026 words raise a ValueError
    // naming both counts.
    py::array y = checked_words(recording, "suggest_water_level", "recording", false);
    py::array h = checked_words(filter, "suggest_water_level", "filter", false);
    if (y.size() != h.size()) {
        throw py::value_error("rodalume.suggest_water_level: the recording's spectrum holds " +
                              std::to_string(y.size()) + " words, the filter's " + std::to_string(h.size()));
    }
    rodalume_water_level_advice advice;
    int status;
    {
        py::gil_scoped_release release;
        status = rodalume_suggest_water_level(words_of(y), words_of(h), count_of(y), &advice);
    }
    check(status);
    // advice.water_level is a flag: when it is zero, no level is advised and None is returned in
    // place of water_level_db, while the noise floor is returned either way.
    return py::make_tuple(advice.water_level ? py::object(py::float_(advice.water_level_db)) : py::none(),
                          advice.noise_floor);
}

}  // namespace

}  // namespace rodalume_python

PYBIND11_MODULE(_native, module) {
    namespace py = pybind11;
    using namespace rodalume_python;
    module.doc() = "The library's calls; use them through the rodalume package.";
    // Each define_* helper adds its own classes and functions to the module before the plain
    // functions below are defined.
    define_errors(module);
    define_pieces(module);
    define_files(module);
    define_ranges(module);
    module.def("causes", &causes, "The library's table of warning causes: (id, about, strict, remedy) tuples.");
    // The docstring's example is the header's RODALUME_VERSION_STRING joined in by string literal
    // concatenation at build time, while the call returns what the library in use reports.
    module.def("version", &rodalume_version,
               "The version of the library in use, such as '" RODALUME_VERSION_STRING "'.");
    // Only spectrum and norm may be passed by position; everything after py::kw_only() must be
    // given by keyword, and since none of them has a default here, every call passes all of them.
    module.def("invert", &invert, py::arg("spectrum"), py::arg("norm"), py::kw_only(), py::arg("unscaled"),
               py::arg("water_level"), py::arg("threads"), py::arg("out"),
               "The library's run on one spectrum of float32 words, behind rodalume.invert, which documents it: "
               "returns the output and the summary as a dict.");
    module.def("suggest_water_level", &suggest_water_level, py::arg("recording"), py::arg("filter"),
               "The library's advice on two spectra of float32 words, behind rodalume.advise_water_level, which "
               "documents it: (level in dB or None, noise floor).");
    module.def("scan", &scan, py::arg("words"), py::arg("offset"),
               R"(scan(words, offset) -> Scan

Scans a piece of a spectrum: the words of `words` (float32, as for invert,
an even count, 0 allowed) are words `offset` (even) onwards of the whole.
The piece at offset 0 holds the two real words. Merge the scans of all the
pieces (Scan.merge, in any order, in any process), then make one plan.
Raises ValueError for odd counts or offsets. Releases the GIL while it works;
Ctrl-C stops it soon (between runs of 2^21 words, which give the same scan as
one) and raises KeyboardInterrupt.)");
    // Unlike invert, plan gives its keywords defaults: norm 1.0, unscaled False, and the water
    // level off.
    module.def("plan", &plan, py::arg("scan"), py::arg("norm") = 1.0, py::kw_only(), py::arg("unscaled") = false,
               py::arg("water_level") = py::none(),
               R"(plan(scan, norm=1.0, *, unscaled=False, water_level=None) -> Plan

The plan of a whole spectrum from the merged scans of all its pieces: its
peak, final factor and water level under the same options as invert takes.
Raises ValueError when the scans do not cover words 0 up to their end once
each (a piece missing or merged twice), as far as their counts can tell.)");
    module.def("apply", &apply, py::arg("plan"), py::arg("words"), py::arg("offset"), py::arg("out") = py::none(),
               R"(apply(plan, words, offset, out=None) -> numpy.ndarray

The reciprocal of a piece: `words` are words `offset` (even) onwards of the
planned spectrum. Pieces split anywhere at even offsets, applied in any
order, give exactly the words invert gives for the whole. out as for invert.
Raises ValueError for odd counts or offsets and for a piece past the
spectrum's end. Releases the GIL while it works; Ctrl-C stops it soon (between
runs of 2^21 words, which give the same words as one) and raises
KeyboardInterrupt, out then written in part.)");
    module.def("apply_counted", &apply_counted, py::arg("plan"), py::arg("words"), py::arg("offset"),
               py::arg("out") = py::none(),
               R"(apply_counted(plan, words, offset, out=None) -> (numpy.ndarray, Counts)

apply, and what it counted in the piece: merge the counts of all the pieces
(Counts.merge, in any order, in any process) and give them to summarize for
the run's Result.)");
    module.def("summarize", &summarize, py::arg("scan"), py::arg("plan"), py::arg("counts"),
               "The library's summary of a spectrum run in pieces, behind rodalume.summarize, which documents it: "
               "the summary as a dict.");
}
