#include "options.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <limits>
#include <string>

namespace rodalume_python {

rodalume_options options_of(double norm, bool unscaled, std::optional<double> water_level,
                            std::optional<int64_t> threads, const char* function, rodalume_byte_order byte_order,
                            bool sync, bool strict) {
    rodalume_options options;
    rodalume_options_init(&options);
    // The tool rounds its NORM to single precision the same way.
    options.factor = static_cast<float>(norm);
    options.unscaled = unscaled;
    if (water_level) {
        options.water_level = 1;
        options.water_level_db = *water_level;
    }
    if (threads) {
        // 0 would mean one per core to the library; here that is None.
        if (*threads < 1) {
            throw pybind11::value_error(std::string("rodalume.") + function + ": threads must be 1 to " +
                                        std::to_string(RODALUME_MAX_THREADS) + ", or None for one per core, not " +
                                        std::to_string(*threads));
        }
        options.threads = static_cast<unsigned>(std::min<int64_t>(*threads, std::numeric_limits<unsigned>::max()));
    }
    options.byte_order = byte_order;
    options.sync = sync;
    options.strict = strict;
    return options;
}

}  // namespace rodalume_python
