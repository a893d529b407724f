// The water level a recording calls for: from the recording's spectrum and
// the filter's, the level (decibels below the filter's largest magnitude)
// whose deconvolution has the least expected error, or none where the plain
// inverse has less. Arithmetic only: the interface checks the words first.
// The method and what it assumes are described atop water_level_advice.cpp.
#pragma once

#include <cstdint>

namespace rodalume {

struct WaterLevelAdvice {
    bool level = false;        // false: the plain inverse is best
    double level_db = 0.0;     // the level, when `level`
    double noise_floor = 0.0;  // the recording's noise floor, a magnitude of its terms
};

// `recording` and `filter`: `words` finite words each (even, at least 2) in
// the packed layout, the filter's largest magnitude not 0.
WaterLevelAdvice advise_water_level(const float* recording, const float* filter, std::uint64_t words);

}  // namespace rodalume
