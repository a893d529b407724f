// The library's file calls for Python: the safe write of words and the
// tool's whole file-to-file run, with a Python progress callable.
#pragma once

#include <pybind11/pybind11.h>

namespace rodalume_python {

// Adds write and invert_file to `module`.
void define_files(pybind11::module_& module);

}  // namespace rodalume_python
