// The vector kernels' loops, written once over a set of lane operations `V`
// (see kernel_avx2.cpp and kernel_avx512.cpp). Include only from a kernel's
// source file, which is compiled for its instruction set.
//
// The float steps (squares, sum, square root, quotient, scaling) are IEEE
// operations that round exactly as the scalar code does. The double steps
// (atan2, cosine, sine) come from a vector library whose results may differ
// from the C library's in their last bits. A double result rounded to float
// can only change when it lies within a few units of a rounding boundary
// between two floats, so every such result is checked: if x(1 - m) and
// x(1 + m) round to the same float, any value within that band does too, and
// the vector result stands. Terms that fail the check, and terms with a zero,
// infinite or NaN part or magnitude, are redone by the scalar code.
#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>

#include "reciprocal.h"

namespace rodalume {
namespace vector_kernel {

// The relative band around each double result; far wider than the few units
// in the last place (2^-52 each) by which two libraries' results can differ.
constexpr double boundary_margin = 0x1p-40;

template <class V>
typename V::Floats magnum(typename V::Floats re, typename V::Floats im) {
    const auto magden = V::sqrt(V::add(V::mul(im, im), V::mul(re, re)));
    return V::div(V::set1(1.0f), magden);
}

// Lanes (as a bit mask) whose double value does not round to one certain float.
template <class V>
unsigned near_float_boundary(typename V::Doubles x) {
    const auto below = V::narrow(V::mul(x, V::set1(1.0 - boundary_margin)));
    const auto above = V::narrow(V::mul(x, V::set1(1.0 + boundary_margin)));
    return V::bits_differ(below, above);
}

// Pass 1: the extremes of the magnitudes on the vector lanes; only blocks
// with a degenerate term (a square sum that is zero, subnormal, infinite or
// NaN) look closer, and zero terms, common in sparse spectra, are counted on
// the lanes too.
template <class V>
void scan_terms(const float* terms, std::size_t n_terms, TermsScan& scan) {
    auto smallest = V::set1(INFINITY);
    auto largest = V::set1(0.0f);
    std::size_t k = 0;
    for (; k + V::lanes <= n_terms; k += V::lanes) {
        const auto term = V::split(V::load(terms + 2 * k));
        const auto squares = V::add(V::mul(term.im, term.im), V::mul(term.re, term.re));
        const auto magden = V::sqrt(squares);
        smallest = V::min_skipping_nan(magden, smallest);
        largest = V::max_skipping_nan(V::finite_or_zero(magden), largest);
        const unsigned degenerate = V::outside_normal_range(squares);
        if (degenerate == 0) continue;
        const unsigned zero_terms = V::zero(term.re) & V::zero(term.im);
        scan.zero_terms += static_cast<unsigned>(__builtin_popcount(zero_terms));
        float res[V::lanes], ims[V::lanes];
        V::store(res, term.re);
        V::store(ims, term.im);
        for (unsigned rest = degenerate & ~zero_terms; rest != 0; rest &= rest - 1) {
            const int lane = __builtin_ctz(rest);
            scan_term(res[lane], ims[lane], term_magden(res[lane], ims[lane]), scan);
        }
    }
    float lanes[V::lanes];
    TermsScan vector_part;
    V::store(lanes, smallest);
    for (float lane : lanes) vector_part.min_magden = std::fmin(vector_part.min_magden, lane);
    V::store(lanes, largest);
    for (float lane : lanes) vector_part.max_finite_magden = std::fmax(vector_part.max_finite_magden, lane);
    merge_scans(scan, vector_part);
    rodalume::scan_terms(terms + 2 * k, n_terms - k, scan);
}

template <class V>
void redo_with_scalar(unsigned lanes_to_redo, typename V::Floats re, typename V::Floats im, float norm,
                      const WaterLevel& water, float* out) {
    float res[V::lanes], ims[V::lanes];
    V::store(res, re);
    V::store(ims, im);
    for (; lanes_to_redo != 0; lanes_to_redo &= lanes_to_redo - 1) {
        const int lane = __builtin_ctz(lanes_to_redo);
        float out_re, out_im;
        reciprocal_term(res[lane], ims[lane], water, out_re, out_im);
        out[2 * lane] = out_re * norm;
        out[2 * lane + 1] = out_im * norm;
    }
}

// One block of V::lanes terms from `in` to `out`.
template <class V>
struct Block {
    typename V::Parts term;
    typename V::Floats magnitude;
    typename V::Doubles exact_phase, exact_re, exact_im;
};

template <class V>
void reciprocal(const float* in, float* out, std::size_t n_terms, float norm, const WaterLevel& water) {
    // The water level is not yet done on the lanes.
    if (water.on) return rodalume::reciprocal(in, out, n_terms, norm, water);
    const auto scale = V::set1(norm);
    // Two blocks a step: each vector library call is one long chain of
    // dependent operations, and the two blocks' chains overlap in the core.
    constexpr int blocks_per_step = 4;
    constexpr std::size_t step = blocks_per_step * V::lanes;
    std::size_t k = 0;
    for (; k + step <= n_terms; k += step) {
        Block<V> blocks[blocks_per_step];
        for (int b = 0; b < blocks_per_step; ++b) {
            blocks[b].term = V::split(V::load(in + 2 * (k + b * V::lanes)));
            blocks[b].magnitude = magnum<V>(blocks[b].term.re, blocks[b].term.im);
        }
        for (Block<V>& block : blocks) {
            block.exact_phase = V::sub(V::set1(0.0), V::atan2(V::widen(block.term.im), V::widen(block.term.re)));
        }
        for (Block<V>& block : blocks) {
            const auto sin_cos = V::sincos(V::widen(V::narrow(block.exact_phase)));
            const auto wide_magnitude = V::widen(block.magnitude);
            block.exact_re = V::mul(sin_cos.cos, wide_magnitude);
            block.exact_im = V::mul(sin_cos.sin, wide_magnitude);
        }
        for (int b = 0; b < blocks_per_step; ++b) {
            const Block<V>& block = blocks[b];
            float* block_out = out + 2 * (k + b * V::lanes);
            const unsigned redo =
                V::zero_infinite_or_nan(block.term.re) | V::zero_infinite_or_nan(block.term.im) |
                V::zero_infinite_or_nan(block.magnitude) | near_float_boundary<V>(block.exact_phase) |
                near_float_boundary<V>(block.exact_re) | near_float_boundary<V>(block.exact_im);
            V::store(block_out, V::join(V::mul(V::narrow(block.exact_re), scale),
                                        V::mul(V::narrow(block.exact_im), scale)));
            if (redo != 0) redo_with_scalar<V>(redo, block.term.re, block.term.im, norm, water, block_out);
        }
    }
    rodalume::reciprocal(in + 2 * k, out + 2 * k, n_terms - k, norm, water);
}

}  // namespace vector_kernel
}  // namespace rodalume
