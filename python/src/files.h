// The library's file calls for Python: the safe write of words and the
// tool's whole file-to-file run, with a Python progress callable.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace rodalume_python {

// A path as the library takes it: str, bytes or os.PathLike, encoded as
// os.fsencode encodes it, so that any name the file system holds works; a
// ValueError, naming rodalume.FUNCTION and the argument `name`, for one
// holding a null byte.
std::string path_of(pybind11::handle path, const char* function, const char* name);

// Adds write and invert_file to `module`.
void define_files(pybind11::module_& module);

}  // namespace rodalume_python
