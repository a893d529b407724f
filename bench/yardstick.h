// What the benchmark measures beside the tool's kernels, from sources built
// for each instruction set: the former kernels (SLEEF's atan2, sine and
// cosine), and how many terms each of the tool's vector kernels leaves to the
// scalar reference.
#pragma once

#include <cstddef>

#include "arithmetic/reciprocal.h"

namespace rodalume {
namespace yardstick {

using Reciprocal = void (*)(const float* in, float* out, std::size_t n_terms, float final_factor,
                            const WaterLevel& water);
using CountRedone = std::size_t (*)(const float* in, std::size_t n_terms, const WaterLevel& water);

void sleef_reciprocal_avx512(const float* in, float* out, std::size_t n_terms, float final_factor,
                             const WaterLevel& water);
void sleef_reciprocal_avx2(const float* in, float* out, std::size_t n_terms, float final_factor,
                           const WaterLevel& water);
std::size_t redone_avx512(const float* in, std::size_t n_terms, const WaterLevel& water);
std::size_t redone_avx2(const float* in, std::size_t n_terms, const WaterLevel& water);

}  // namespace yardstick
}  // namespace rodalume
