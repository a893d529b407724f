// The library's runs by range as Python objects, for the dask recipe
// (rodalume/dask.py): the run key, the input's identity, a range's
// fingerprints and the output's share as bytes that pickle; the input and
// output handles as objects that stay in their process.
#pragma once

#include <pybind11/pybind11.h>

namespace rodalume_python {

// Adds draw_run_key, RangeInput and RangeOutput to `module`.
void define_ranges(pybind11::module_& module);

}  // namespace rodalume_python
