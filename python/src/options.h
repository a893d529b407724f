// The library's options from the module's keywords, shared by every call
// that takes them.
#pragma once

#include <rodalume.h>

#include <cstdint>
#include <optional>

namespace rodalume_python {

// The options of norm, unscaled, water_level and threads as invert takes
// them; the rest at their defaults. The ranges are the library's to check;
// here only what a C type cannot hold, a ValueError naming `function`.
rodalume_options options_of(double norm, bool unscaled, std::optional<double> water_level,
                            std::optional<int64_t> threads, const char* function);

}  // namespace rodalume_python
