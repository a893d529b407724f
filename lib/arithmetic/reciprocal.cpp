#include "reciprocal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace rodalume {

float magden_of_square_sum(float squares) { return static_cast<float>(std::sqrt(static_cast<double>(squares))); }

float term_magden(float re, float im) { return magden_of_square_sum(im * im + re * re); }

void reciprocal_term(float re, float im, const WaterLevel& water, float& out_re, float& out_im) {
    float magden = term_magden(re, im);
    double angle = std::atan2(static_cast<double>(im), static_cast<double>(re));
    if (water.on) {
        // An ordered comparison: a NaN magnitude stays NaN.
        if (magden < water.level) magden = water.level;
        // A zero term has no phase of its own; it is raised to the level as a
        // positive real number, whatever the signs of its zeros.
        if (re == 0.0f && im == 0.0f) angle = 0.0;
    }
    const float magnum = 1.0f / magden;
    // The phase is stored in single precision before its cosine and sine are
    // taken; that rounding is visible (the term (-2, +0) comes out with an
    // imaginary part of about 4.37e-8, not 0), so it must stay.
    const float phase = static_cast<float>(0.0 - angle);
    out_re = static_cast<float>(std::cos(static_cast<double>(phase)) * static_cast<double>(magnum));
    out_im = static_cast<float>(std::sin(static_cast<double>(phase)) * static_cast<double>(magnum));
}

float reciprocal_real(float x, const WaterLevel& water) {
    if (water.on) {
        // A zero has no sign worth keeping: it becomes +level, even when the
        // level itself is 0 (a spectrum of zeros).
        if (x == 0.0f) {
            x = water.level;
        } else if (std::fabs(x) < water.level) {
            x = std::copysign(water.level, x);
        }
    }
    return static_cast<float>(1.0 / static_cast<double>(x));
}

bool raises_real(float x, const WaterLevel& water) { return water.on && std::fabs(x) < water.level; }

float raising_square_sum(const WaterLevel& water) {
    // term_magden grows with the square sum, so the sums it raises are those
    // below the smallest one it does not; a binary search over the
    // non-negative floats, in bit order, finds that one.
    std::uint32_t low = 0, high = 0x7f800000u;  // +0 and +infinity
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        float sum;
        std::memcpy(&sum, &middle, sizeof sum);
        if (magden_of_square_sum(sum) < water.level) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    float threshold;
    std::memcpy(&threshold, &low, sizeof threshold);
    return threshold;
}

std::uint64_t count_raised_terms(const float* terms, std::size_t n_terms, const WaterLevel& water) {
    if (!water.on) return 0;
    return count_square_sums_below<void>(terms, n_terms, raising_square_sum(water));
}

void scan_term(float re, float im, float magden, TermsScan& scan) {
    if (magden < scan.min_magden) scan.min_magden = magden;
    if (magden > scan.max_finite_magden && std::isfinite(magden)) scan.max_finite_magden = magden;
    const float squares = im * im + re * re;
    // The common case, a square sum of normal size, needs no closer look.
    if (squares >= FLT_MIN && squares <= FLT_MAX) return;
    scan.nan_words += std::isnan(re) + std::isnan(im);
    scan.infinite_words += std::isinf(re) + std::isinf(im);
    if (!std::isfinite(re) || !std::isfinite(im)) return;
    if (re == 0.0f && im == 0.0f) {
        ++scan.zero_terms;
    } else if (std::isinf(squares)) {
        ++scan.huge_terms;
    } else {
        ++scan.tiny_terms;
    }
}

void scan_terms(const float* terms, std::size_t n_terms, TermsScan& scan) {
    for (std::size_t k = 0; k < n_terms; ++k) {
        const float re = terms[2 * k], im = terms[2 * k + 1];
        scan_term(re, im, term_magden(re, im), scan);
    }
}

void merge_scans(TermsScan& scan, const TermsScan& part) {
    if (part.min_magden < scan.min_magden) scan.min_magden = part.min_magden;
    if (part.max_finite_magden > scan.max_finite_magden) scan.max_finite_magden = part.max_finite_magden;
    scan.zero_terms += part.zero_terms;
    scan.tiny_terms += part.tiny_terms;
    scan.huge_terms += part.huge_terms;
    scan.nan_words += part.nan_words;
    scan.infinite_words += part.infinite_words;
}

WaterLevel water_level_for(double db, float first_word, float second_word, const TermsScan& terms) {
    float largest = terms.max_finite_magden;
    for (float word : {first_word, second_word}) {
        const float magnitude = std::fabs(word);
        if (magnitude > largest && std::isfinite(magnitude)) largest = magnitude;
    }
    const double fraction = std::pow(10.0, -db / 20.0);
    return WaterLevel{true, static_cast<float>(static_cast<double>(largest) * fraction)};
}

float spectrum_peak(float first_word, const TermsScan& terms, const WaterLevel& water) {
    float smallest = terms.min_magden;
    if (water.on && smallest < water.level) smallest = water.level;
    return fold_peak(std::fabs(reciprocal_real(first_word, water)), 1.0f / smallest);
}

float fold_peak(float peakout, float part) { return peakout < part ? part : peakout; }

float final_factor_for(float requested_factor, float peakout) {
    const float scaled = requested_factor * peaknum;
    return scaled / peakout;
}

std::uint64_t reciprocal(const float* in, float* out, std::size_t n_terms, float final_factor,
                         const WaterLevel& water) {
    std::uint64_t nonfinite = 0;
    for (std::size_t k = 0; k < n_terms; ++k) {
        float re, im;
        reciprocal_term(in[2 * k], in[2 * k + 1], water, re, im);
        out[2 * k] = re * final_factor;
        out[2 * k + 1] = im * final_factor;
        nonfinite += !std::isfinite(out[2 * k]) + !std::isfinite(out[2 * k + 1]);
    }
    return nonfinite;
}

}  // namespace rodalume
