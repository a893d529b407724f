#include "status.h"

#include <pybind11/pybind11.h>

#include <rodalume.h>

namespace rodalume_python {

void check(int status) {
    if (status == RODALUME_OK) return;
    // Read on the thread that failed, which still holds the message.
    const char* message = rodalume_last_error();
    if (status == RODALUME_ERROR_MEMORY) {
        PyErr_SetString(PyExc_MemoryError, message);
        throw pybind11::error_already_set();
    }
    throw pybind11::value_error(message);
}

}  // namespace rodalume_python
