// What a run reports, as the package's Python side takes it to make its
// Result: the library's summary as a dict, its fixed-size text fields as
// strings, and the water level as None when off.
#pragma once

#include <pybind11/pybind11.h>

#include <rodalume.h>

namespace rodalume_python {

// The fields of rodalume.Result, warnings as (cause, count, about, text,
// remedy) tuples: about 'input' or 'output' (the file the tool names), text
// the library's fact, remedy the value its remedy needs (the decibels of a
// water level to try, the byte order 'big' or 'little') or None.
pybind11::dict summary_of(const rodalume_summary& summary);

// The library's table of warning causes, as (id, about, strict, remedy)
// tuples in the order of their numbers; remedy is '', 'water_level' or
// 'byte_order'.
pybind11::list causes();

}  // namespace rodalume_python
