// The library's options from the module's keywords, shared by every call
// that takes them.
#pragma once

#include <pybind11/pybind11.h>

#include <rodalume.h>

namespace rodalume_python {

// The options of the module's keywords as invert, plan and invert_file take
// them (Python objects, as given; the file run's byte_order, sync and strict
// at their defaults for the others): the one place a keyword becomes an
// option. A keyword of the wrong type is a TypeError naming it and
// `function`, not pybind11's list of the accepted signatures. The ranges are
// the library's to check; here only what a C type cannot hold, a ValueError
// naming `function`.
rodalume_options options_of(pybind11::handle norm, pybind11::handle unscaled, pybind11::handle water_level,
                            pybind11::handle threads, const char* function,
                            rodalume_byte_order byte_order = RODALUME_BYTE_ORDER_NATIVE, bool sync = false,
                            bool strict = false);

// A keyword that must be True or False (numpy's bools too), or a TypeError
// naming it and `function`.
bool flag_of(pybind11::handle value, const char* function, const char* keyword);

}  // namespace rodalume_python
