// The vector kernels' loops, written once over a set of lane operations `V`
// (see kernel_avx2.cpp and kernel_avx512.cpp). Include only from a kernel's
// source file, which is compiled for its instruction set.
//
// The float steps (squares, sum, square root, quotients, scaling) are IEEE
// operations that round exactly as the scalar reference does. The double
// steps (the phase, its cosine and sine times the magnitude) are computed
// here in another way than the reference, without a square root, sine or
// cosine: their double results may differ from the reference's in the last
// few bits, far fewer than 2^-42 (relative). A double rounded to float can
// only change when it lies that close to a rounding boundary between two
// floats, so every such result is checked, with integer operations on its
// bits; a term whose phase or output lies within that band, or outside the
// range of normal floats, is redone by the scalar reference, as are terms
// whose single-precision square sum is subnormal, overflows or is NaN.
// Zero terms and terms with an infinite part (and no NaN part) have results
// that IEEE arithmetic fixes; they are formed on the lanes.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "atan_polynomial.h"
#include "lanes_paired.h"
#include "reciprocal.h"

namespace rodalume {
namespace vector_kernel {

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


// pi/4 in two parts: the high part has 50 significant bits, so that K times it
// is exact for the octants K = 0 ... 4 and the phase's small remainder keeps
// its own precision near pi/2 and pi.
constexpr double quarter_pi_hi = 0x1.921fb54442d18p-1;
constexpr double quarter_pi_lo = 0x1.1a62633145c07p-55;

// One block of V::lanes terms: the words before scaling, and the lanes (a bit
// mask) that the scalar reference must redo.
template <class V>
struct BlockResult {
    typename V::Floats re, im;
    unsigned redo;
};

// The reciprocal of terms whose single-precision square sum is a normal float.
//
// With r = |z| exact, theta = |atan2(im, re)| and theta_f its float (the
// phase's magnitude), e = theta - theta_f is the phase's rounding error, and
//   cos(theta_f) = (re + |im| tan e) cos e / r,
//   sin(theta_f) = (|im| - re tan e) cos e / r.
// The reference's phase is -sign(im) theta_f, so its words are
//   out_re = (re + |im| tan e) kc,  out_im = sign(im) (re tan e - |im|) kc,
// with kc = magnum cos(e) / r. Since magnum ~ 1/r, t = 1 - r^2 magnum^2 is
// about 2^-23, and 1/r = magnum (1 + t/2 + 3t^2/8 + O(t^3)); |e| < 2^-22, so
// tan e = e + e^3/3 and cos e = 1 - e^2/2 to far below 2^-60. `clamped` is the
// magnitude raised to the water level (magnum itself when the level is off).
template <class V, bool water_on>
[[gnu::always_inline]] inline BlockResult<V> ordinary_terms(typename V::Floats re_f, typename V::Floats im_f,
                                                            typename V::Floats magnum, typename V::Floats clamped) {
    using D = typename V::Doubles;
    const D re = V::widen(re_f), im = V::widen(im_f);
    const D a = V::abs(re), b = V::abs(im);
    const D longer = V::max(a, b), shorter = V::min(a, b);

    // The octant: theta = K pi/4 + s atan(u), |u| <= tan(pi/8). Below
    // tan(pi/8) the ratio of the parts is u itself (theta = atan(u) or
    // pi/2 - atan(u)); above it, u = (b - a)/(b + a) about pi/4. Left of the
    // imaginary axis, theta = pi - that. The differences and sums of two
    // floats within a factor of 2.5 are exact in double.
    const auto near_axis = V::less_equal(shorter, V::mul(longer, V::set1(tan_pi_8)));
    const auto nearer_imaginary = V::both(near_axis, V::less(a, b));
    const auto left = V::less(re, V::set1(0.0));
    const D u = V::div(V::select(near_axis, shorter, V::sub(b, a)), V::select(near_axis, longer, V::add(b, a)));
    const D octant_right = V::select(near_axis, V::select(nearer_imaginary, V::set1(2.0), V::set1(0.0)), V::set1(1.0));
    const D octant = V::select(left, V::sub(V::set1(4.0), octant_right), octant_right);
    const D atan_u = V::atan(u);
    const D signed_atan = V::select(V::differ(nearer_imaginary, left), V::sub(V::set1(0.0), atan_u), atan_u);
    const D whole = V::mul(octant, V::set1(quarter_pi_hi));
    const D remainder = V::add(V::mul(octant, V::set1(quarter_pi_lo)), signed_atan);
    const D theta = V::add(whole, remainder);
    const D theta_f = V::round_to_float(theta);
    // whole - theta_f is exact: the two lie within a factor of 2 (or whole is 0).
    const D e = V::add(V::sub(whole, theta_f), remainder);

    // From here on the chain is short: the magnitude's part is ready before e,
    // and fused multiply-adds (more precise, not less) take one step each.
    const D m = V::widen(magnum);
    const D m2 = V::mul(m, m);
    const D t = V::sub(V::set1(1.0), V::mul(V::add(V::mul(re, re), V::mul(im, im)), m2));
    const D one_plus_t_part = V::add(V::set1(1.0), V::mul(t, V::add(V::set1(0.5), V::mul(t, V::set1(0.375)))));
    const D scale = water_on ? V::mul(V::widen(clamped), m) : m2;
    const D e2 = V::mul(e, e);
    const D tan_e = V::fma(e2, V::mul(e, V::set1(1.0 / 3.0)), e);
    const D kc = V::mul(scale, V::fma(e2, V::set1(-0.5), one_plus_t_part));
    const D out_re = V::mul(V::fma(b, tan_e, re), kc);
    const D out_im = V::flip_sign_where_negative(V::mul(V::fma(re, tan_e, V::sub(V::set1(0.0), b)), kc), im);
    // The words are below 2^64 in magnitude; those below the normal floats
    // (where the rounding grid is coarser) are left to the reference, and so
    // are phases below them.
    const auto word_re = V::narrow(out_re), word_im = V::narrow(out_im);
    const auto least_normal = V::set1(FLT_MIN);
    const unsigned tiny = V::bits(V::less(theta, V::set1(0x1p-126))) |
                          V::bits(V::less_equal(V::abs(word_re), least_normal)) |
                          V::bits(V::less_equal(V::abs(word_im), least_normal));
    const unsigned near_boundary =
        V::near_rounding_boundary(theta) | V::near_rounding_boundary(out_re) | V::near_rounding_boundary(out_im);
    // On the positive real axis (common: the spectra of even signals) the
    // phase is +0 exactly, so the words are the magnitude and +0.
    const auto positive_real = V::both(V::is_zero(im_f), V::less(V::set1(0.0f), re_f));
    return {V::select(positive_real, clamped, word_re), V::select(positive_real, V::set1(0.0f), word_im),
            (tiny | near_boundary) & ~V::bits(positive_real)};
}

// Zero terms and terms with an infinite part and no NaN part: the magnitude
// is infinite or zero (or, for a zero term under the water level, the level's
// 1/level with the phase 0), so only the signs of the cosine and sine of the
// phase matter. The phase is +0 or -+pi (as a float) for a zero term, and for
// an infinite part that of the axis or diagonal it lies on; cos(float(pi/2))
// is negative, sin(float(pi)) is negative, and a sine of +0 times an infinite
// magnitude is the default NaN, as in the reference.
template <class V, bool water_on>
typename V::Parts fixed_terms(typename V::Floats re, typename V::Floats im, typename V::Floats clamped,
                              typename V::FloatMask zero_term) {
    const auto one = V::set1(1.0f), minus_one = V::set1(-1.0f), zero = V::set1(0.0f);
    const auto a = V::abs(re), b = V::abs(im);
    const auto left = V::negative(re);
    const auto on_real_axis = V::either(V::less(b, a), zero_term);
    const auto cosine = V::select(V::either(left, V::less(a, b)), minus_one, one);
    const auto sign_of_im = V::copy_sign(one, im);
    const auto sine = V::select(on_real_axis, V::select(left, sign_of_im, zero), V::mul(sign_of_im, minus_one));
    if constexpr (water_on) {
        return {V::mul(V::select(zero_term, one, cosine), clamped), V::mul(V::select(zero_term, zero, sine), clamped)};
    }
    return {V::mul(cosine, clamped), V::mul(sine, clamped)};
}

// One block: every lane on the ordinary path, then the lanes with a square
// sum that is not a normal float mended or marked for the reference.
template <class V, bool water_on>
[[gnu::always_inline]] inline BlockResult<V> block_reciprocal(typename V::Parts term, typename V::Floats level) {
    const auto squares = V::add(V::mul(term.im, term.im), V::mul(term.re, term.re));
    const auto magden = V::sqrt(squares);
    const auto magnum = V::div(V::set1(1.0f), magden);
    // An ordered comparison: a NaN magnitude stays NaN.
    const auto clamped = water_on ? V::div(V::set1(1.0f), V::select(V::less(magden, level), level, magden)) : magnum;
    BlockResult<V> result = ordinary_terms<V, water_on>(term.re, term.im, magnum, clamped);
    const unsigned degenerate = V::outside_normal_range(squares);
    if (degenerate == 0) return result;
    const auto zero_term = V::both(V::is_zero(term.re), V::is_zero(term.im));
    const auto infinite = V::either(V::is_infinite(term.re), V::is_infinite(term.im));
    const auto nan = V::either(V::is_nan(term.re), V::is_nan(term.im));
    const auto fixed = V::either(zero_term, V::but_not(infinite, nan));
    const auto fixed_result = fixed_terms<V, water_on>(term.re, term.im, clamped, zero_term);
    result.re = V::select(fixed, fixed_result.re, result.re);
    result.im = V::select(fixed, fixed_result.im, result.im);
    result.redo = (result.redo | degenerate) & ~V::bits(fixed);
    return result;
}

// The reference's own code redoes a lane: built without the kernels'
// instruction sets, in its own file, so its words (NaN payloads included)
// are the reference's. The term is copied first, since `out` may be `in`.
template <class V>
void redo_with_reference(unsigned lanes_to_redo, typename V::Parts term, float norm, const WaterLevel& water,
                         float* out) {
    float res[V::lanes], ims[V::lanes];
    V::store(res, term.re);
    V::store(ims, term.im);
    for (; lanes_to_redo != 0; lanes_to_redo &= lanes_to_redo - 1) {
        const int lane = __builtin_ctz(lanes_to_redo);
        const float one_term[2] = {res[lane], ims[lane]};
        rodalume::reciprocal(one_term, out + 2 * lane, 1, norm, water);
    }
}

// A word times the factor, in single precision. With a NaN factor and a NaN
// word, the reference's product keeps the word's NaN (its first operand's, as
// x86 does); the compiler may swap a vector product's operands, so a NaN word
// is kept explicitly then.
template <class V>
typename V::Floats scaled(typename V::Floats word, typename V::Floats scale, bool nan_factor) {
    const auto product = V::mul(word, scale);
    return nan_factor ? V::select(V::is_nan(word), word, product) : product;
}

template <class V, bool water_on>
void reciprocal_loop(const float* in, float* out, std::size_t n_terms, float norm, const WaterLevel& water) {
    // Two blocks a step, their operations alternated (see lanes_paired.h).
    using P = Paired<V>;
    const auto scale = P::set1(norm);
    const auto level = P::set1(water.level);
    const bool nan_factor = std::isnan(norm);
    std::size_t k = 0;
    for (; k + P::lanes <= n_terms; k += P::lanes) {
        const typename P::Parts term = P::split(P::load(in + 2 * k));
        const BlockResult<P> result = block_reciprocal<P, water_on>(term, level);
        P::store(out + 2 * k,
                 P::join(scaled<P>(result.re, scale, nan_factor), scaled<P>(result.im, scale, nan_factor)));
        if (result.redo != 0) redo_with_reference<P>(result.redo, term, norm, water, out + 2 * k);
    }
    rodalume::reciprocal(in + 2 * k, out + 2 * k, n_terms - k, norm, water);
}

template <class V>
void reciprocal(const float* in, float* out, std::size_t n_terms, float norm, const WaterLevel& water) {
    if (water.on) return reciprocal_loop<V, true>(in, out, n_terms, norm, water);
    reciprocal_loop<V, false>(in, out, n_terms, norm, water);
}

// How many of `n_terms` terms the reference redoes: for the benchmark.
template <class V>
std::size_t count_redone(const float* in, std::size_t n_terms, const WaterLevel& water) {
    std::size_t redone = 0;
    std::size_t k = 0;
    for (; k + V::lanes <= n_terms; k += V::lanes) {
        const auto term = V::split(V::load(in + 2 * k));
        const auto result = water.on ? block_reciprocal<V, true>(term, V::set1(water.level))
                                     : block_reciprocal<V, false>(term, V::set1(water.level));
        redone += static_cast<unsigned>(__builtin_popcount(result.redo));
    }
    return redone + (n_terms - k);
}

// The count of raised terms, on this instruction set's lanes.
template <class V>
std::uint64_t count_raised_terms(const float* terms, std::size_t n_terms, const WaterLevel& water) {
    if (!water.on) return 0;
    return count_square_sums_below<V>(terms, n_terms, raising_square_sum(water));
}

}  // namespace vector_kernel
}  // namespace rodalume
