#include "independent_reciprocal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rodalume {

namespace {

// Single-precision squares and sum, the square root in double rounded to
// single.
float magnitude_of(float re, float im) {
    const float squares = im * im + re * re;
    return static_cast<float>(std::sqrt(static_cast<double>(squares)));
}

}  // namespace

// Where a step is done in double, its operands are widened and its result
// rounded once on storing. With a water level, magnitudes below it are raised
// to it before inverting.
SpectrumReciprocal reciprocal_spectrum(const float* den, float* output, std::size_t j, float requested_factor,
                                       std::optional<double> water_level_db) {
    SpectrumReciprocal result{};
    // The level: the largest finite magnitude of the real words and the
    // terms, that many decibels down, worked out in double and stored in
    // single.
    const bool water = water_level_db.has_value();
    float level = 0.0f;
    if (water) {
        float largest = 0.0f;
        std::vector<float> magnitudes = {std::fabs(den[0]), std::fabs(den[1])};
        for (std::size_t i = 2; i < j; i += 2) magnitudes.push_back(magnitude_of(den[i], den[i + 1]));
        for (float m : magnitudes) {
            if (std::isfinite(m)) largest = std::max(largest, m);
        }
        level = static_cast<float>(static_cast<double>(largest) * std::pow(10.0, -*water_level_db / 20.0));
    }
    result.water = WaterLevel{water, level};
    const auto real_reciprocal = [&](float x) {
        if (water && x == 0.0f) x = level;
        if (water && std::fabs(x) < level) x = x < 0 ? -level : level;
        return static_cast<float>(1.0 / static_cast<double>(x));
    };
    // Read before anything is written: `output` may be `den`.
    const float first = den[0], second = den[1];
    output[0] = real_reciprocal(first);
    output[1] = real_reciprocal(second);
    const float peaknum = 1.0f;
    // The second word is never weighed.
    float peakout = std::fabs(output[0]);
    for (std::size_t i = 2; i < j; i += 2) {
        const float re = den[i];
        const float im = den[i + 1];
        float magden = magnitude_of(re, im);
        if (water && magden < level) magden = level;
        const float magnum = peaknum / magden;
        if (peakout < magnum) peakout = magnum;
        float phase = static_cast<float>(0.0 - std::atan2(static_cast<double>(im), static_cast<double>(re)));
        if (water && re == 0.0f && im == 0.0f) phase = 0.0f;
        output[i] = static_cast<float>(std::cos(static_cast<double>(phase)) * static_cast<double>(magnum));
        output[i + 1] = static_cast<float>(std::sin(static_cast<double>(phase)) * static_cast<double>(magnum));
    }
    result.peakout = peakout;
    result.final_factor = (requested_factor * peaknum) / peakout;
    for (std::size_t i = 0; i < j; ++i) output[i] = output[i] * result.final_factor;
    return result;
}

}  // namespace rodalume
