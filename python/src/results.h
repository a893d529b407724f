// What a run reports, as the package's Python side takes it to make its
// Result: the library's summary as a dict, its fixed-size text fields as
// strings, and the water level as None when off.
#pragma once

#include <pybind11/pybind11.h>

#include <rodalume.h>

namespace rodalume_python {

// The fields of rodalume.Result, warnings as (cause, count, about, text)
// tuples, about 'input' or 'output' (the file the tool names).
pybind11::dict summary_of(const rodalume_summary& summary);

}  // namespace rodalume_python
