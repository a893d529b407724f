// The reciprocal spectrum and its normalisation: the tool's arithmetic.
//
// A spectrum is a run of single-precision words: two real words, then complex
// terms (real part, imaginary part). Each real word x becomes 1/x; each term z
// becomes 1/z, formed in polar form. The precision of every step (which
// operations are single and which double) is part of the tool's contract,
// because users compare results bit for bit. Everything here is the one
// reference: the vector kernels must agree with it to the bit.
#pragma once

#include <cstddef>

namespace rodalume {

// The peak magnitude of the unit numerator: the quotient 1/z has numerator 1.
constexpr float peaknum = 1.0f;

// The magnitude of 1/z for the term (re, im): |z| from single-precision
// squares and sum, its square root in double rounded to single, then the
// quotient in single.
float term_magnum(float re, float im);

// The reciprocal of the term (re, im), before scaling: magnitude term_magnum,
// phase 0 - atan2(im, re) in double rounded to single, and each output word
// cos or sin of that phase times the magnitude, in double rounded to single.
void reciprocal_term(float re, float im, float& out_re, float& out_im);

// 1/x in double, rounded to single: the two real words of the first pair.
float reciprocal_real(float x);

// The peak over `n_terms` complex terms (2 * n_terms words): the largest
// term_magnum that is not NaN, or 0 when there is none.
float terms_peak(const float* terms, std::size_t n_terms);

// Folds a later part's peak into the running peak. The comparison is ordered:
// a NaN running peak stays NaN, and an equal value leaves it unchanged.
float fold_peak(float peakout, float part);

// The factor that brings `peakout` to `norm`: (norm * peaknum) / peakout, each
// step in single precision.
float apply_norm(float norm, float peakout);

// Writes the reciprocal of `n_terms` complex terms, each word scaled by `norm`
// in single precision. `in` and `out` may be the same buffer.
void reciprocal(const float* in, float* out, std::size_t n_terms, float norm);

struct SpectrumReciprocal {
    float peakout;  // the peak magnitude before scaling
    float norm;     // the final factor applied
};

// The whole spectrum of `j` words (even, at least 2) in memory, in one pass of
// the scalar code: the straightforward run that the streaming passes must
// equal, kept for tests and benchmarks. `den` and `output` may be the same.
SpectrumReciprocal reciprocal_spectrum(const float* den, float* output, std::size_t j, float norm);

}  // namespace rodalume
