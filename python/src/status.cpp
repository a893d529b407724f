#include "status.h"

#include <rodalume.h>

#include <string>

namespace rodalume_python {

namespace {

// Set once, when the module is imported, and kept for the process's life.
PyObject* strict_error = nullptr;

[[noreturn]] void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw pybind11::error_already_set();
}

// OSError(errno, cause, filename), which Python makes the subclass of that
// errno: its str() is "[Errno N] CAUSE: 'PATH'", the message less its "PATH: ".
[[noreturn]] void raise_os_error(const char* message, int error_number, const char* path) {
    std::string cause = message;
    const std::string prefix = std::string(path) + ": ";
    if (cause.compare(0, prefix.size(), prefix) == 0) cause.erase(0, prefix.size());
    pybind11::object filename = pybind11::reinterpret_steal<pybind11::object>(PyUnicode_DecodeFSDefault(path));
    if (!filename) throw pybind11::error_already_set();
    pybind11::object error = pybind11::handle(PyExc_OSError)(error_number, cause, filename);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw pybind11::error_already_set();
}

}  // namespace

void check(int status) {
    // Read on the thread that failed, which still holds the message.
    if (status != RODALUME_OK) {
        check(status, rodalume_last_error(), rodalume_last_error_number(), rodalume_last_error_path());
    }
}

void check(int status, const char* message, int error_number, const char* path) {
    if (status == RODALUME_OK) return;
    switch (status) {
        case RODALUME_ERROR_MEMORY: raise(PyExc_MemoryError, message);
        case RODALUME_ERROR_INPUT:
        case RODALUME_ERROR_OUTPUT:
        case RODALUME_ERROR_REFUSED:
            if (error_number != 0) raise_os_error(message, error_number, path);
            raise(PyExc_OSError, message);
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
