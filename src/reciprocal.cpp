/*
 * Computes reciprocals of spectrum words and the factor that scales their peak magnitude to a
 * requested value. reciprocal_spectrum inverts the two real words with reciprocal_real. It takes
 * the running peak as the absolute value of the first of them, folded with terms_peak over the
 * complex terms. apply_norm turns that peak into a factor, and every output word is then scaled by
 * it.
 */
#include "reciprocal.h"

#include <cmath>

namespace rodalume {

float term_magnum(float re, float im) {
    // For (3, 4) this gives 25 in single precision, square root 5, and quotient 0.2.
    float magden = im * im + re * re;
    magden = static_cast<float>(std::sqrt(static_cast<double>(magden)));
    return 1.0f / magden;
}

void reciprocal_term(float re, float im, float& out_re, float& out_im) {
    const float magnum = term_magnum(re, im);
    // The phase is stored in single precision before its cosine and sine are
    // taken; that rounding is visible (the term (-2, +0) comes out with an
    // imaginary part of about 4.37e-8, not 0), so it must stay.
    const float phase = static_cast<float>(0.0 - std::atan2(static_cast<double>(im),
                                                            static_cast<double>(re)));
    out_re = static_cast<float>(std::cos(static_cast<double>(phase)) * static_cast<double>(magnum));
    out_im = static_cast<float>(std::sin(static_cast<double>(phase)) * static_cast<double>(magnum));
}

float reciprocal_real(float x) {
    return static_cast<float>(1.0 / static_cast<double>(x));
}

float fold_peak(float peakout, float part) {
    return peakout < part ? part : peakout;
}

float terms_peak(const float* terms, std::size_t n_terms) {
    // Starting from 0 means a NaN magnitude never replaces the peak, since 0 < NaN is false.
    float peak = 0.0f;
    for (std::size_t k = 0; k < n_terms; ++k) {
        peak = fold_peak(peak, term_magnum(terms[2 * k], terms[2 * k + 1]));
    }
    return peak;
}

float apply_norm(float norm, float peakout) {
    const float scaled = norm * peaknum;
    return scaled / peakout;
}

void reciprocal(const float* in, float* out, std::size_t n_terms, float norm) {
    for (std::size_t k = 0; k < n_terms; ++k) {
        float re, im;
        reciprocal_term(in[2 * k], in[2 * k + 1], re, im);
        out[2 * k] = re * norm;
        out[2 * k + 1] = im * norm;
    }
}

SpectrumReciprocal reciprocal_spectrum(const float* den, float* output, std::size_t j, float norm) {
    // Six words give (6 - 2) / 2 = 2 terms; two words give none, and the peak is then |1/den[0]|
    // alone.
    const std::size_t terms = (j - 2) / 2;
    const float first = reciprocal_real(den[0]);
    const float second = reciprocal_real(den[1]);
    SpectrumReciprocal result;
    result.peakout = fold_peak(std::fabs(first), terms_peak(den + 2, terms));
    result.norm = apply_norm(norm, result.peakout);
    output[0] = first * result.norm;
    output[1] = second * result.norm;
    reciprocal(den + 2, output + 2, terms, result.norm);
    return result;
}

}  // namespace rodalume
