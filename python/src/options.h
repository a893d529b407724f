// The library's options from the module's keywords, shared by every call
// that takes them.
#pragma once

#include <rodalume.h>

#include <cstdint>
#include <optional>

namespace rodalume_python {

// The options of the module's keywords as invert, plan and invert_file take
// them (the file run's byte_order, sync and strict at their defaults for the
// others): the one place a keyword becomes an option. The ranges are the
// library's to check; here only what a C type cannot hold, a ValueError
// naming `function`.
rodalume_options options_of(double norm, bool unscaled, std::optional<double> water_level,
                            std::optional<int64_t> threads, const char* function,
                            rodalume_byte_order byte_order = RODALUME_BYTE_ORDER_NATIVE, bool sync = false,
                            bool strict = false);

}  // namespace rodalume_python
