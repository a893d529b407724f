/*
 * Turns the library's run summary into the dict the Python side builds its Result from, and lists
 * the library's table of warning causes. Plain numbers are copied as they are. The water level
 * fields become None when the level is off. Each warning becomes a tuple whose remedy value is
 * chosen by its cause's remedy kind. The cause table is read code by code from 1 upward.
 */
#include "results.h"

namespace rodalume_python {

namespace py = pybind11;

py::dict summary_of(const rodalume_summary& summary) {
    py::dict fields;
    fields["peak"] = summary.peak;
    fields["factor"] = summary.factor;
    // When the summary says the level is off, both decibels and value are None, whatever numbers
    // the struct holds.
    fields["water_level"] = summary.water_level ? py::object(py::float_(summary.water_level_db)) : py::none();
    fields["water_level_value"] = summary.water_level ? py::object(py::float_(summary.water_level_value)) : py::none();
    fields["raised_terms"] = summary.raised_terms;
    fields["raised_real_words"] = summary.raised_real_words;
    fields["water_level_note"] = summary.water_level_note;
    fields["nonfinite_words"] = summary.nonfinite_words;
    py::list warnings;
    // Stops at the smaller of warning_count and RODALUME_MAX_WARNINGS, so a count above the
    // array's size never reads past summary.warnings.
    for (unsigned i = 0; i < summary.warning_count && i < RODALUME_MAX_WARNINGS; ++i) {
        const rodalume_warning& warning = summary.warnings[i];
        // The value its remedy needs, for the module to word the remedy.
        py::object remedy = py::none();
        switch (rodalume_cause_remedy(warning.code)) {
            case RODALUME_REMEDY_WATER_LEVEL: remedy = py::float_(warning.remedy_water_level_db); break;
            case RODALUME_REMEDY_BYTE_ORDER:
                // Any byte order other than big is reported as "little".
                remedy = py::str(warning.remedy_byte_order == RODALUME_BYTE_ORDER_BIG ? "big" : "little");
                break;
            default: break;
        }
        warnings.append(py::make_tuple(warning.cause, warning.count,
                                       warning.about == RODALUME_ABOUT_OUTPUT ? "output" : "input", warning.text,
                                       remedy));
    }
    fields["warnings"] = warnings;
    fields["kernel"] = summary.kernel;
    fields["threads"] = summary.threads;
    return fields;
}

py::list causes() {
    py::list table;
    // The loop ends at the first code for which rodalume_cause_id returns null, so codes after a
    // gap are never listed.
    for (int code = 1; const char* id = rodalume_cause_id(code); ++code) {
        static const char* const remedies[] = {"", "water_level", "byte_order"};
        const int remedy = rodalume_cause_remedy(code);
        table.append(py::make_tuple(id, rodalume_cause_about(code) == RODALUME_ABOUT_OUTPUT ? "output" : "input",
                                    rodalume_cause_strict(code) != 0,
                                    remedy >= 0 && remedy <= 2 ? py::object(py::str(remedies[remedy])) : py::none()));
    }
    return table;
}

}  // namespace rodalume_python
