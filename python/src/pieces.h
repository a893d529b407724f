// A scan, a plan and counts as Python objects: the library's fixed-size data,
// copied whole, so that pickling them is copying their bytes.
#pragma once

#include <pybind11/pybind11.h>

#include <rodalume.h>

namespace rodalume_python {

struct Scan {
    static constexpr const char* what = "scan";
    rodalume_scan data;
};

struct Plan {
    static constexpr const char* what = "plan";
    rodalume_plan data;
};

struct Counts {
    static constexpr const char* what = "counts";
    rodalume_counts data;
};

// Adds the Scan, Plan and Counts classes to `module`.
void define_pieces(pybind11::module_& module);

}  // namespace rodalume_python
