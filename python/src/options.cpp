/*
 * Turns the module's Python keywords into the library's option struct and its flags, raising a
 * TypeError that names the function and the keyword for a value of the wrong kind. options_of
 * starts from rodalume_options_init's defaults and overwrites factor and unscaled, plus water
 * level and threads only when they are given. real_of and flag_of check single values, and refuse
 * builds every message from the value's repr.
 */
#include "options.h"

#include <algorithm>
#include <limits>
#include <string>

namespace rodalume_python {

namespace py = pybind11;

namespace {

[[noreturn]] void refuse(py::handle value, const char* function, const char* keyword, const char* wanted) {
    throw py::type_error(std::string("rodalume.") + function + ": " + keyword + " must be " + wanted + ", not " +
                         std::string(py::repr(value)));
}

// A real number (int, float, numpy's scalars), never a string.
double real_of(py::handle value, const char* function, const char* keyword, const char* wanted) {
    if (!py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value)) {
        // PyFloat_AsDouble accepts anything with __float__ or __index__, so ints, floats and numpy
        // scalars all pass; since -1.0 is also a real result, only -1.0 with an error set means
        // failure.
        const double number = PyFloat_AsDouble(value.ptr());
        if (!(number == -1.0 && PyErr_Occurred())) return number;
        PyErr_Clear();
    }
    refuse(value, function, keyword, wanted);
}

}  // namespace

bool flag_of(py::handle value, const char* function, const char* keyword) {
    // Only bool and zero-dimensional numpy bools pass; an int such as 1 is refused rather than
    // taken as true.
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>();
    // numpy.bool_ is no subclass of bool.
    if (py::hasattr(value, "dtype") && py::hasattr(value, "__bool__") &&
        std::string(py::str(value.attr("dtype").attr("kind"))) == "b" && py::len(value.attr("shape")) == 0) {
        return PyObject_IsTrue(value.ptr()) == 1;
    }
    refuse(value, function, keyword, "True or False");
}

rodalume_options options_of(py::handle norm, py::handle unscaled, py::handle water_level, py::handle threads,
                            const char* function, rodalume_byte_order byte_order, bool sync, bool strict) {
    rodalume_options options;
    rodalume_options_init(&options);
    // The tool rounds its NORM to single precision the same way.
    options.factor = static_cast<float>(real_of(norm, function, "norm", "a number"));
    options.unscaled = flag_of(unscaled, function, "unscaled");
    if (!water_level.is_none()) {
        options.water_level = 1;
        options.water_level_db = real_of(water_level, function, "water_level", "a number of decibels or None");
    }
    if (!threads.is_none()) {
        // PyNumber_Index takes ints and numpy integers but not floats, so threads=2.0 is refused
        // as not an integer.
        PyObject* index = PyNumber_Index(threads.ptr());
        if (!index) {
            PyErr_Clear();
            refuse(threads, function, "threads", "an integer or None");
        }
        const auto count = py::reinterpret_steal<py::int_>(index);
        // 0 would mean one per core to the library; here that is None.
        if (count < py::int_(1)) {
            throw py::value_error(std::string("rodalume.") + function + ": threads must be 1 to " +
                                  std::to_string(RODALUME_MAX_THREADS) + ", or None for one per core, not " +
                                  std::string(py::str(py::handle(count))));
        }
        // Past what unsigned holds, the library's own check refuses it.
        const bool huge = count > py::int_(std::numeric_limits<unsigned>::max());
        // Example: threads=2**40 becomes the unsigned maximum, which the library then refuses,
        // rather than going through count.cast<unsigned>(), which cannot hold it.
        options.threads = huge ? std::numeric_limits<unsigned>::max() : count.cast<unsigned>();
    }
    options.byte_order = byte_order;
    options.sync = sync;
    options.strict = strict;
    return options;
}

}  // namespace rodalume_python
