#include "results.h"

#include <pybind11/stl.h>

namespace rodalume_python {

namespace py = pybind11;

Result result_of(const rodalume_summary& summary) {
    Result result{};
    result.peak = summary.peak;
    result.factor = summary.factor;
    if (summary.water_level) {
        result.water_level = summary.water_level_db;
        result.water_level_value = summary.water_level_value;
    }
    result.raised_terms = summary.raised_terms;
    result.raised_real_words = summary.raised_real_words;
    result.water_level_note = summary.water_level_note;
    result.nonfinite_words = summary.nonfinite_words;
    for (unsigned i = 0; i < summary.warning_count && i < RODALUME_MAX_WARNINGS; ++i) {
        const rodalume_warning& warning = summary.warnings[i];
        result.warnings.push_back(
            {warning.cause, warning.count, warning.about == RODALUME_ABOUT_OUTPUT ? "output" : "input", warning.text});
    }
    result.kernel = summary.kernel;
    result.threads = summary.threads;
    return result;
}

void define_results(py::module_& module) {
    py::class_<Warning>(module, "Warning", "A warning of a run, as the tool prints it.")
        .def_readonly("cause", &Warning::cause,
                      "A fixed identifier, the same as the tool's --json gives: 'zero_terms', 'nan_words', ...")
        .def_readonly("count", &Warning::count, "How many terms or words it concerns; 1 for a single fact.")
        .def_readonly("about", &Warning::about, "'input' or 'output': the file the tool names with it.")
        .def_readonly("message", &Warning::message,
                      "The text the tool prints after 'rodalume: FILE: warning: '.")
        .def("__repr__", [](const Warning& warning) {
            return "rodalume.Warning(cause=" + std::string(py::repr(py::str(warning.cause))) +
                   ", count=" + std::to_string(warning.count) + ")";
        });
    py::class_<Result>(module, "Result", "What a run did: the summary the tool prints, as fields.")
        .def_readonly("peak", &Result::peak, "The peak magnitude of the reciprocal before scaling.")
        .def_readonly("factor", &Result::factor, "The final factor every word was multiplied by.")
        .def_readonly("water_level", &Result::water_level, "The water level asked for, in dB; None when off.")
        .def_readonly("water_level_value", &Result::water_level_value,
                      "The magnitude smaller ones were raised to; None when off.")
        .def_readonly("raised_terms", &Result::raised_terms, "Complex terms the water level raised.")
        .def_readonly("raised_real_words", &Result::raised_real_words,
                      "Of the two real words, how many the water level raised.")
        .def_readonly("water_level_note", &Result::water_level_note,
                      "The note the tool prints on the water level after 'rodalume: note: '; '' when off.")
        .def_readonly("nonfinite_words", &Result::nonfinite_words, "Output words that are NaN or infinite.")
        .def_property_readonly(
            "warnings", [](const Result& result) { return py::tuple(py::cast(result.warnings)); },
            "The warnings (rodalume.Warning), in the order the tool prints them.")
        .def_readonly("kernel", &Result::kernel, "The arithmetic kernel that ran, such as 'avx2'.")
        .def_readonly("threads", &Result::threads, "The threads the run used.")
        .def("__repr__", [](const Result& result) {
            return "rodalume.Result(peak=" + std::string(py::repr(py::float_(result.peak))) +
                   ", factor=" + std::string(py::repr(py::float_(result.factor))) +
                   ", warnings=" + std::to_string(result.warnings.size()) + ", kernel='" + result.kernel + "')";
        });
}

}  // namespace rodalume_python
