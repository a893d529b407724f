// The reciprocal spectrum and its scaling to a factor: the tool's arithmetic.
//
// A spectrum is a run of single-precision words: two real words, then complex
// terms (real part, imaginary part). Each real word x becomes 1/x; each term z
// becomes 1/z, formed in polar form. The precision of every step (which
// operations are single and which double) is part of the tool's contract,
// because users compare results bit for bit. Everything here is the one
// reference: the vector kernels must agree with it to the bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace rodalume {

// The peak magnitude of the unit numerator: the quotient 1/z has numerator 1.
constexpr float peaknum = 1.0f;

// The water level: with `on`, every magnitude below `level` is raised to it
// before it is inverted, the phase kept (an exact zero term takes phase 0), so
// that small terms no longer blow up. Off, the plain reciprocal.
struct WaterLevel {
    bool on = false;
    float level = 0.0f;
};

// |z| for the term (re, im): single-precision squares and sum, the square root
// in double rounded to single.
float term_magden(float re, float im);

// The square root of a single-precision square sum as term_magden takes it: in
// double, rounded to single. Correctly rounded twice, it never decreases as
// the sum grows, so the root of the smallest sum is the smallest root.
float magden_of_square_sum(float squares);

// The reciprocal of the term (re, im), before scaling: magnitude 1/magden in
// single (magden raised to the water level when it is on), phase
// 0 - atan2(im, re) in double rounded to single, and each output word cos or
// sin of that phase times the magnitude, in double rounded to single.
void reciprocal_term(float re, float im, const WaterLevel& water, float& out_re, float& out_im);

// 1/x in double, rounded to single: the two real words of the first pair. With
// the water level on, a word below the level in magnitude is raised to it
// first (keeping its sign; a zero becomes +level).
float reciprocal_real(float x, const WaterLevel& water);

// Whether the water level raises the real word `x` (NaN never is).
bool raises_real(float x, const WaterLevel& water);

// How many of `n_terms` complex terms the water level raises: those whose
// term_magden is below it (NaN never is).
std::uint64_t count_raised_terms(const float* terms, std::size_t n_terms, const WaterLevel& water);

// The smallest single-precision square sum whose term_magden is not below the
// level: a term is raised exactly when its square sum is below this, which
// spares the square root when counting.
float raising_square_sum(const WaterLevel& water);

// The loop of count_raised_terms: the terms whose square sum, formed as
// term_magden forms it, is below `threshold` (NaN never is). A template so
// that each kernel's file compiles it for its own instruction set, each
// instantiation (one per `InstructionSet`) a function of its own.
template <class InstructionSet>
std::uint64_t count_square_sums_below(const float* terms, std::size_t n_terms, float threshold) {
    std::uint64_t below = 0;
    // Counts of 32 bits, a block at a time, let the compiler put the loop on
    // vector lanes.
    constexpr std::size_t block = std::size_t{1} << 30;
    for (std::size_t first = 0; first < n_terms; first += block) {
        const std::size_t end = n_terms - first < block ? n_terms : first + block;
        std::uint32_t in_block = 0;
        for (std::size_t k = first; k < end; ++k) {
            const float re = terms[2 * k], im = terms[2 * k + 1];
            in_block += im * im + re * re < threshold;
        }
        below += in_block;
    }
    return below;
}

// What pass 1 learns from the complex terms: the extremes of their magnitudes
// (for the peak and the water level) and the degenerate terms and words that
// the warnings name.
struct TermsScan {
    float min_magden = INFINITY;       // smallest term_magden, NaNs aside
    float max_finite_magden = 0.0f;    // largest finite term_magden
    std::uint64_t zero_terms = 0;      // both parts zero
    std::uint64_t tiny_terms = 0;      // finite, not zero, but the square sum below FLT_MIN
    std::uint64_t huge_terms = 0;      // finite parts whose square sum overflows
    std::uint64_t nan_words = 0;       // NaN parts
    std::uint64_t infinite_words = 0;  // infinite parts
};

// Adds `n_terms` complex terms (2 * n_terms words) to `scan`.
void scan_terms(const float* terms, std::size_t n_terms, TermsScan& scan);

// Adds one term to `scan`; `magden` is its term_magden.
void scan_term(float re, float im, float magden, TermsScan& scan);

// Folds a later part's scan into `scan`; the result does not depend on order.
void merge_scans(TermsScan& scan, const TermsScan& part);

// The water level for `db` decibels below the spectrum's largest finite
// magnitude (the two real words' absolute values and the terms'):
// max × 10^(-db/20) in double, rounded to single.
WaterLevel water_level_for(double db, float first_word, float second_word, const TermsScan& terms);

// The peak of the reciprocal before scaling: |1/word 0| folded with the
// largest term magnitude. Since 1/x in single never grows with x, the largest
// 1/magden is 1/(the smallest magden), raised to the water level when on.
float spectrum_peak(float first_word, const TermsScan& terms, const WaterLevel& water);

// Folds a later part's peak into the running peak. The comparison is ordered:
// a NaN running peak stays NaN, and an equal value leaves it unchanged.
float fold_peak(float peakout, float part);

// The final factor, which brings `peakout` to `requested_factor`:
// (requested_factor * peaknum) / peakout, each step in single precision.
float final_factor_for(float requested_factor, float peakout);

// Writes the reciprocal of `n_terms` complex terms, each word multiplied by
// `final_factor` in single precision, and returns how many of the 2 * n_terms
// words written are not finite. `in` and `out` may be the same buffer.
std::uint64_t reciprocal(const float* in, float* out, std::size_t n_terms, float final_factor, const WaterLevel& water);

struct SpectrumReciprocal {
    float peakout;       // the peak magnitude before scaling
    float final_factor;  // what every word of the reciprocal is multiplied by
    WaterLevel water;    // the level used, when one was asked for
};

}  // namespace rodalume
