// The yardstick for the benchmark: the reciprocal loop that the vector kernels
// used before they had their own arctangent, with a vector library's atan2,
// sine and cosine in double. It is kept here only to be measured beside the
// tool's kernels in one run; the tool no longer contains or links it.
#pragma once

#include <sleef.h>

#include <cstddef>

#include "arithmetic/kernel_vector.h"
#include "arithmetic/reciprocal.h"

namespace rodalume {
namespace sleef_kernel {

// Lanes whose double may not round to one certain float: x (1 -+ 2^-40)
// round apart. `V` is a kernel's lanes with atan2 and sincos added.
template <class V>
unsigned near_float_boundary(typename V::Doubles x) {
    const auto below = V::narrow(V::mul(x, V::set1(1.0 - 0x1p-40)));
    const auto above = V::narrow(V::mul(x, V::set1(1.0 + 0x1p-40)));
    return V::bits(V::less(below, above)) | V::bits(V::less(above, below));
}

template <class V>
unsigned zero_infinite_or_nan(typename V::Floats a) {
    return V::bits(V::either(V::either(V::is_zero(a), V::is_infinite(a)), V::is_nan(a)));
}

// The reference redoes the marked lanes of a block; the term is copied first,
// since `out` may be `in`.
template <class V>
void redo_with_reference(unsigned lanes_to_redo, typename V::Parts term, float final_factor, const WaterLevel& water,
                         float* out) {
    float res[V::lanes], ims[V::lanes];
    V::store(res, term.re);
    V::store(ims, term.im);
    for (; lanes_to_redo != 0; lanes_to_redo &= lanes_to_redo - 1) {
        const int lane = __builtin_ctz(lanes_to_redo);
        const float one_term[2] = {res[lane], ims[lane]};
        rodalume::reciprocal(one_term, out + 2 * lane, 1, final_factor, water);
    }
}

template <class V>
void reciprocal(const float* in, float* out, std::size_t n_terms, float final_factor, const WaterLevel& water) {
    if (water.on) {
        rodalume::reciprocal(in, out, n_terms, final_factor, water);
        return;
    }
    const auto scale = V::set1(final_factor);
    constexpr int blocks_per_step = 4;
    constexpr std::size_t step = blocks_per_step * V::lanes;
    struct Block {
        typename V::Parts term;
        typename V::Floats magnitude;
        typename V::Doubles exact_phase, exact_re, exact_im;
    };
    std::size_t k = 0;
    for (; k + step <= n_terms; k += step) {
        Block blocks[blocks_per_step];
        for (int b = 0; b < blocks_per_step; ++b) {
            blocks[b].term = V::split(V::load(in + 2 * (k + b * V::lanes)));
            const auto& t = blocks[b].term;
            blocks[b].magnitude = V::div(V::set1(1.0f), V::sqrt(V::add(V::mul(t.im, t.im), V::mul(t.re, t.re))));
        }
        for (Block& block : blocks) {
            block.exact_phase = V::sub(V::set1(0.0), V::atan2(V::widen(block.term.im), V::widen(block.term.re)));
        }
        for (Block& block : blocks) {
            typename V::Doubles sin, cos;
            V::sincos(V::widen(V::narrow(block.exact_phase)), sin, cos);
            const auto wide_magnitude = V::widen(block.magnitude);
            block.exact_re = V::mul(cos, wide_magnitude);
            block.exact_im = V::mul(sin, wide_magnitude);
        }
        for (int b = 0; b < blocks_per_step; ++b) {
            const Block& block = blocks[b];
            float* block_out = out + 2 * (k + b * V::lanes);
            const unsigned redo = zero_infinite_or_nan<V>(block.term.re) | zero_infinite_or_nan<V>(block.term.im) |
                                  zero_infinite_or_nan<V>(block.magnitude) | near_float_boundary<V>(block.exact_phase) |
                                  near_float_boundary<V>(block.exact_re) | near_float_boundary<V>(block.exact_im);
            V::store(block_out,
                     V::join(V::mul(V::narrow(block.exact_re), scale), V::mul(V::narrow(block.exact_im), scale)));
            if (redo != 0) redo_with_reference<V>(redo, block.term, final_factor, water, block_out);
        }
    }
    rodalume::reciprocal(in + 2 * k, out + 2 * k, n_terms - k, final_factor, water);
}

}  // namespace sleef_kernel
}  // namespace rodalume
