#include "results.h"

namespace rodalume_python {

namespace py = pybind11;

py::dict summary_of(const rodalume_summary& summary) {
    py::dict fields;
    fields["peak"] = summary.peak;
    fields["factor"] = summary.factor;
    fields["water_level"] = summary.water_level ? py::object(py::float_(summary.water_level_db)) : py::none();
    fields["water_level_value"] =
        summary.water_level ? py::object(py::float_(summary.water_level_value)) : py::none();
    fields["raised_terms"] = summary.raised_terms;
    fields["raised_real_words"] = summary.raised_real_words;
    fields["water_level_note"] = summary.water_level_note;
    fields["nonfinite_words"] = summary.nonfinite_words;
    py::list warnings;
    for (unsigned i = 0; i < summary.warning_count && i < RODALUME_MAX_WARNINGS; ++i) {
        const rodalume_warning& warning = summary.warnings[i];
        warnings.append(py::make_tuple(warning.cause, warning.count,
                                       warning.about == RODALUME_ABOUT_OUTPUT ? "output" : "input", warning.text));
    }
    fields["warnings"] = warnings;
    fields["kernel"] = summary.kernel;
    fields["threads"] = summary.threads;
    return fields;
}

}  // namespace rodalume_python
