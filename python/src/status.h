// The library's status codes as Python exceptions.
#pragma once

#include <pybind11/pybind11.h>

namespace rodalume_python {

// Returns when `status` is RODALUME_OK; otherwise raises, with the library's
// message: MemoryError when out of memory; OSError when a file could not be
// read or written or an output was refused; rodalume.StrictError (a
// ValueError) when strict refused a result; ValueError for everything else a
// caller can get wrong (counts, offsets, options, incomplete or foreign
// scans and plans).
void check(int status);

// The same for a status whose message `message` (and the system's
// `error_number` and the `path` it concerns, 0 and "" for none) were read on
// the thread that made the call. With an error number the OSError is the
// subclass Python raises for it (FileNotFoundError, PermissionError, ...),
// with errno and filename set.
void check(int status, const char* message, int error_number = 0, const char* path = "");

// Adds the StrictError class to `module`; check() raises it from then on.
void define_errors(pybind11::module_& module);

}  // namespace rodalume_python
