#include "status.h"

#include <rodalume.h>

namespace rodalume_python {

namespace {

// Set once, when the module is imported, and kept for the process's life.
PyObject* strict_error = nullptr;

[[noreturn]] void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw pybind11::error_already_set();
}

}  // namespace

void check(int status) {
    // Read on the thread that failed, which still holds the message.
    if (status != RODALUME_OK) check(status, rodalume_last_error());
}

void check(int status, const char* message) {
    if (status == RODALUME_OK) return;
    switch (status) {
        case RODALUME_ERROR_MEMORY: raise(PyExc_MemoryError, message);
        case RODALUME_ERROR_INPUT:
        case RODALUME_ERROR_OUTPUT:
        case RODALUME_ERROR_REFUSED: raise(PyExc_OSError, message);
        case RODALUME_ERROR_STRICT: raise(strict_error ? strict_error : PyExc_ValueError, message);
        default: throw pybind11::value_error(message);
    }
}

void define_errors(pybind11::module_& module) {
    static pybind11::exception<pybind11::value_error> type(module, "StrictError", PyExc_ValueError);
    type.doc() = "A result refused by strict=True (a warning about the output); nothing was replaced.";
    strict_error = type.ptr();
}

}  // namespace rodalume_python
