// The tests' and the benchmark's one oracle: the reciprocal of a spectrum
// written out plainly, one step at a time, each with the precision the manual
// states, sharing no arithmetic with the library (only its result types): the
// whole spectrum in memory, in one pass, with none of the library's chunks,
// threads or kernels. Not part of the library.
#pragma once

#include <cstddef>
#include <optional>

#include "arithmetic/reciprocal.h"

namespace rodalume {

// The reciprocal of the `j` words (even, at least 2) of `den` written to
// `output` (which may be `den`), scaled so that its peak magnitude is
// `requested_factor`; `water_level_db`, when given, asks for the water level
// that many decibels below the largest magnitude.
SpectrumReciprocal reciprocal_spectrum(const float* den, float* output, std::size_t j, float requested_factor,
                                       std::optional<double> water_level_db = std::nullopt);

}  // namespace rodalume
