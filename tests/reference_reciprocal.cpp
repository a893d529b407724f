/*
 * Inverts a spectrum whose first two words are real values and whose remaining words form two-word
 * terms. It scans the terms, optionally sets a water level from decibels, finds the peak, derives
 * the final factor, then writes every reciprocal scaled by that factor.
 */
#include "reference_reciprocal.h"

namespace rodalume {

SpectrumReciprocal reciprocal_spectrum(const float* den, float* output, std::size_t j, float requested_factor,
                                       std::optional<double> water_level_db) {
    // Six words give two terms; with an odd count, the last word is left out.
    const std::size_t terms = (j - 2) / 2;
    TermsScan scan;
    scan_terms(den + 2, terms, scan);
    SpectrumReciprocal result;
    // Without a decibel level, a default-constructed water level is used.
    result.water = water_level_db ? water_level_for(*water_level_db, den[0], den[1], scan) : WaterLevel{};
    result.peakout = spectrum_peak(den[0], scan, result.water);
    result.final_factor = final_factor_for(requested_factor, result.peakout);
    const float first = reciprocal_real(den[0], result.water);
    const float second = reciprocal_real(den[1], result.water);
    output[0] = first * result.final_factor;
    output[1] = second * result.final_factor;
    reciprocal(den + 2, output + 2, terms, result.final_factor, result.water);
    return result;
}

}  // namespace rodalume
