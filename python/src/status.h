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

// The same for a status whose message `message` was read on the thread that
// made the call.
void check(int status, const char* message);

// Adds the StrictError class to `module`; check() raises it from then on.
void define_errors(pybind11::module_& module);

}  // namespace rodalume_python
