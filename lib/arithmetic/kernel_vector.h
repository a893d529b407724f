// The vector kernels' loops, written once over a set of lane operations `V`
// (see kernel_avx2.cpp and kernel_avx512.cpp): V's doubles for the double
// steps, and V::Wide, wider float lanes, for the float steps. Include only
// from a kernel's source file, which is compiled for its instruction set.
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

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "atan_polynomial.h"
#include "chunk_fingerprint.h"
#include "kernel.h"
#include "reciprocal.h"

namespace rodalume {
namespace vector_kernel {

// Pass 1's scan on the wide float lanes: the extremes of the
// single-precision square sums, and their roots taken once at the end: the
// root never decreases as the sum grows (see magden_of_square_sum), so the
// smallest and largest finite magnitudes are the roots of the smallest and
// largest finite sums, and a sum is finite exactly when its root is. Only
// steps with a degenerate term (a square sum that is zero, subnormal,
// infinite or NaN) look closer, and zero terms, common in sparse spectra, are
// counted on the lanes too. Both the scan and the one-pass reciprocal take
// their steps here. Without a scan to add to (a null pointer) it does nothing.
template <class V>
class LaneScan {
    using P = typename V::Wide;

public:
    explicit LaneScan(TermsScan* scan) : scan_(scan) {}

    bool on() const { return scan_ != nullptr; }

    // A step of P::lanes terms, `squares` their square sums and `degenerate`
    // the lanes whose sum is outside the normal floats.
    void add(typename P::Parts term, typename P::Floats squares, unsigned degenerate) {
        smallest_ = P::min_skipping_nan(squares, smallest_);
        largest_ = P::max_skipping_nan(P::finite_or_zero(squares), largest_);
        if (degenerate == 0) return;
        const unsigned zero_terms = P::zero(term.re) & P::zero(term.im);
        scan_->zero_terms += static_cast<unsigned>(__builtin_popcount(zero_terms));
        float res[P::lanes], ims[P::lanes];
        P::store(res, term.re);
        P::store(ims, term.im);
        for (unsigned rest = degenerate & ~zero_terms; rest != 0; rest &= rest - 1) {
            const int lane = __builtin_ctz(rest);
            scan_term(res[lane], ims[lane], term_magden(res[lane], ims[lane]), *scan_);
        }
    }

    // Adds the extremes to the scan: once, after the last step.
    void finish() {
        if (!scan_) return;
        float lanes[P::lanes];
        float smallest_sum = INFINITY, largest_sum = 0.0f;
        P::store(lanes, smallest_);
        for (float lane : lanes) smallest_sum = std::fmin(smallest_sum, lane);
        P::store(lanes, largest_);
        for (float lane : lanes) largest_sum = std::fmax(largest_sum, lane);
        TermsScan extremes;
        extremes.min_magden = magden_of_square_sum(smallest_sum);
        extremes.max_finite_magden = magden_of_square_sum(largest_sum);
        merge_scans(*scan_, extremes);
    }

private:
    TermsScan* scan_;
    typename P::Floats smallest_ = P::set1(INFINITY);
    typename P::Floats largest_ = P::set1(0.0f);
};

// Pass 1: the scan of the terms, the words loaded folded into
// `fingerprint`, when given.
template <class V>
void scan_terms(const float* terms, std::size_t n_terms, TermsScan& scan, ChunkFingerprint* fingerprint) {
    using P = typename V::Wide;
    LaneScan<V> lane_scan(&scan);
    FingerprintFolder<V> folder(fingerprint);
    std::size_t k = 0;
    for (; k + P::lanes <= n_terms; k += P::lanes) {
        if (folder.on()) folder.fold_blocks(terms + 2 * k, 2 * P::lanes);
        const auto term = P::split(P::load(terms + 2 * k));
        const auto squares = P::add(P::mul(term.im, term.im), P::mul(term.re, term.re));
        lane_scan.add(term, squares, P::outside_normal_range(squares));
    }
    lane_scan.finish();
    folder.save();
    if (fingerprint) fold_fingerprint(*fingerprint, terms + 2 * k, 2 * (n_terms - k));
    rodalume::scan_terms(terms + 2 * k, n_terms - k, scan);
}

// A batch of terms on its way through the four stages of the reciprocal. Each
// stage is a short loop over the whole batch, so the core overlaps the steps
// of one loop instead of waiting on one block's long chain (square root,
// division, arctangent, checks) before it starts the next; the batch's
// arrays (under 6 KiB) stay in L1, and its lanes' masks fit a 64-bit word.
constexpr std::size_t batch_terms = 64;

struct Batch {
    // The batch's own copy of its input, split into parts: the terms that the
    // reference redoes are read from here, since `out` may be `in`.
    alignas(64) float re[batch_terms];
    alignas(64) float im[batch_terms];
    alignas(64) float magnum[batch_terms];
    alignas(64) float clamped[batch_terms];  // with the water level on only
    alignas(64) double u[batch_terms];       // the reduced argument, signed
    alignas(64) double octant[batch_terms];
    // The parts in double times kc (see phases_and_words), for the words:
    // re kc and |im| kc.
    alignas(64) double re_kc[batch_terms];
    alignas(64) double im_magnitude_kc[batch_terms];
    alignas(64) float word_re[batch_terms];
    alignas(64) float word_im[batch_terms];  // as for a positive im (see phases_and_words)
    std::uint64_t degenerate;                // square sums outside the normal floats
    std::uint64_t sure;                      // phases and words far from a rounding boundary, of the normal floats
    std::uint64_t redo;                      // the lanes the reference redoes
    std::uint64_t nonfinite;                 // words stored on the lanes that are not finite
};

// Stage 1, on the wide float lanes: the parts, the square sum
// and the magnitude, rounded exactly as the reference rounds them. The words
// loaded fold into the fingerprint and the terms into the scan, when they are
// taken.
template <class V, bool water_on>
void magnitudes(const float* in, std::size_t n_terms, float level, Batch& batch, FingerprintFolder<V>& folder,
                LaneScan<V>& lane_scan) {
    using P = typename V::Wide;
    const auto one = P::set1(1.0f), water_level = P::set1(level);
    // Masks gather in a local, not in the batch, whose stores would otherwise
    // chain every step to the last through memory.
    std::uint64_t degenerate = 0;
    for (std::size_t k = 0; k < n_terms; k += P::lanes) {
        if (folder.on()) folder.fold_blocks(in + 2 * k, 2 * P::lanes);
        const auto term = P::split(P::load(in + 2 * k));
        P::store(batch.re + k, term.re);
        P::store(batch.im + k, term.im);
        const auto squares = P::add(P::mul(term.im, term.im), P::mul(term.re, term.re));
        const auto magden = P::sqrt(squares);
        P::store(batch.magnum + k, P::div(one, magden));
        // An ordered comparison: a NaN magnitude stays NaN.
        if (water_on) {
            P::store(batch.clamped + k, P::div(one, P::select(P::less(magden, water_level), water_level, magden)));
        }
        const unsigned degenerate_lanes = P::outside_normal_range(squares);
        if (lane_scan.on()) lane_scan.add(term, squares, degenerate_lanes);
        degenerate |= std::uint64_t{degenerate_lanes} << k;
    }
    batch.degenerate = degenerate;
}

// pi/4 in two parts: the high part has 50 significant bits, so that K times it
// is exact for the octants K = 0 ... 4 and the phase's small remainder keeps
// its own precision near pi/2 and pi.
constexpr double quarter_pi_hi = 0x1.921fb54442d18p-1;
constexpr double quarter_pi_lo = 0x1.1a62633145c07p-55;

// Stage 2, in double: theta = |atan2(im, re)| = K pi/4 + atan(u) with
// |u| <= tan(pi/8). Below tan(pi/8) the ratio of the parts is u itself
// (theta = atan(u) or pi/2 - atan(u)); above it, u = (b - a)/(b + a) about
// pi/4. Left of the imaginary axis, theta = pi - that. The differences and
// sums of two floats within a factor of 2.5 are exact in double. u carries
// the sign that atan(u) takes in theta: the polynomial is odd to the bit.
// Besides, what the words need that does not depend on the phase (see
// phases_and_words): stage 3 is the longer, and the division leaves room here.
template <class V, bool water_on>
void reduced_arguments(std::size_t n_terms, Batch& batch) {
    for (std::size_t k = 0; k < n_terms; k += V::lanes) {
        const auto re = V::widen(V::load_floats(batch.re + k)), im = V::widen(V::load_floats(batch.im + k));
        // Fused multiply-adds (more precise, not less) take one step each;
        // im^2 is exact in double.
        const auto m = V::widen(V::load_floats(batch.magnum + k));
        const auto m2 = V::mul(m, m);
        const auto t = V::fnma(V::fma(re, re, V::mul(im, im)), m2, V::set1(1.0));
        const auto scale = water_on ? V::mul(V::widen(V::load_floats(batch.clamped + k)), m) : m2;
        const auto kc = V::mul(scale, V::fma(t, V::set1(0.5), V::set1(1.0)));
        const auto a = V::abs(re), b = V::abs(im);
        V::store(batch.re_kc + k, V::mul(re, kc));
        V::store(batch.im_magnitude_kc + k, V::mul(b, kc));

        const auto longer = V::max(a, b), shorter = V::min(a, b);
        const auto near_axis = V::less_equal(shorter, V::mul(longer, V::set1(tan_pi_8)));
        const auto nearer_imaginary = V::both(near_axis, V::less(a, b));
        const auto left = V::less(re, V::set1(0.0));
        const auto u = V::div(V::select(near_axis, shorter, V::sub(b, a)), V::select(near_axis, longer, V::add(b, a)));
        const auto octant_right =
            V::select(near_axis, V::select(nearer_imaginary, V::set1(2.0), V::set1(0.0)), V::set1(1.0));
        V::store(batch.octant + k, V::select(left, V::sub(V::set1(4.0), octant_right), octant_right));
        V::store(batch.u + k, V::select(V::differ(nearer_imaginary, left), V::sub(V::set1(0.0), u), u));
    }
}

// Stage 3, in double: the phase, its rounding error and the two words, for
// terms whose single-precision square sum is a normal float.
//
// With r = |z| exact, theta_f the float of theta (the phase's magnitude) and
// e = theta - theta_f its rounding error,
//   r cos(theta_f) = (re + |im| tan e) cos e,
//   r sin(theta_f) = (|im| - re tan e) cos e.
// The reference's phase is -sign(im) theta_f, so its words are
//   out_re = (re + |im| tan e) kc,  out_im = sign(im) (re tan e - |im|) kc,
// with kc = magnum cos(e) / r, which the lanes take as
//   tan e = e,  cos e = 1,  1/r = magnum (1 + t/2),  t = 1 - r^2 magnum^2;
// stage 2 forms re kc and |im| kc, so that each word here is one fused
// multiply-add of e. out_im is formed as for a positive im, re kc e - |im| kc,
// and stage 4 flips the float's sign where im's sign bit is set: rounding to
// nearest is symmetric, so the float is the same, and so are the checks,
// which look at the magnitude's bits alone. (Only a zero out_im could take
// another sign, and it is never sure: see below.) The terms left out and the roundings
// stay far inside the 2^-42 band of the checks below, which the arctangent's
// 2^-47 (atan_polynomial.h) leaves almost whole:
// - tan e: theta <= pi, so |e| <= 2^-23 (half a float's step in [2, 4)), and
//   tan e = e (1 + e^2/3 + ...) is e within 2^-47.5, relative. In out_re
//   the error is |im| e 2^-47.5 kc, against |out_re| = r |cos theta_f| kc /
//   cos e: a ratio below 2^-47.5 |e| / |cos theta_f|. |cos theta_f| is
//   smallest at the float nearest pi/2, 4.37e-8 > 2^-24.5, where |e| <= 2^-24
//   (half a step in [1, 2)), so the error is below 2^-47, relative; likewise
//   in out_im with |sin theta_f| >= 8.7e-8 > 2^-23.5 at the float nearest pi
//   and |e| <= 2^-23, or |e| <= 2^-24 theta_f for small phases.
// - cos e: 1 - cos e < e^2/2 <= 2^-47, relative, in both words.
// - 1/r = magnum (1 - t)^(-1/2) = magnum (1 + t/2 + 3t^2/8 + ...). The square
//   sum, its root and the quotient each round once or twice in single
//   precision, so r magnum = 1 + d with |d| < 1.5 (2^-23 + 2^-46), and
//   |t| = |2d + d^2| < 3 2^-23 (1 + 2^-20): the terms left out come to below
//   (3/8) 9 2^-46 (1 + 2^-19) < 2^-44.2, relative, in both words.
// - Roundings of 2^-53: kc carries fewer than 3 of them (magnum^2, or
//   clamped magnum, is exact; the square sum in double, t/2 + 1 and the
//   product round once each, the first with a weight of r^2 magnum^2 / 2 in
//   kc, and t's own rounding is below 2^-74), the products re kc and |im| kc
//   one each and the word's fused multiply-add one. The products are of
//   parts larger than the word: |re| / |re + |im| e| <= 1 + |e| /
//   |cos theta_f| < 2.4 and |im e| / |re + |im| e| < 1.4 with the bounds
//   above, and likewise for out_im with sin, so the roundings come to below
//   (3 + 2.4 + 1.4 + 1) 2^-53 < 2^-50, relative.
// Together (2^-44.2 + 2^-47 + 2^-47 + 2.4 2^-47 from the arctangent, whose
// error is relative to atan(u) and so shrinks with the word near the axes,
// + 2^-50) they stay below 2^-43.4, and the band is 2^-42 wide at its
// narrowest.
//
// theta itself, which chooses theta_f and is checked against the band, leaves
// out K quarter_pi_lo, below 2^-52.8, for K >= 1, where theta >= pi/8: below
// 2^-51.4, relative, beside the arctangent's 2^-47. theta_f differs from the
// float of the whole phase only where that lies so near the middle between
// two floats, inside the band; e keeps the low part, so the words do not
// depend on it.
//
// The words are below 2^64 in magnitude; those below the normal floats (where
// the rounding grid is coarser) are left to the reference, and so are phases
// below them, and any phase or word within the band where the kernel's double
// could round apart from the reference's. Without the water level, |out_re|
// cannot be that small: a normal square sum is below 2^128, so magnum >=
// 2^-64, and |out_re| is magnum |cos theta_f| > 2^-64 2^-24.5 within 2^-43.
// With it, the clamped magnitude may be as small as 1/FLT_MAX.
template <class V, bool water_on>
void phases_and_words(std::size_t n_terms, Batch& batch) {
    std::uint64_t all_sure = 0;
    for (std::size_t k = 0; k < n_terms; k += V::lanes) {
        const auto octant = V::load_doubles(batch.octant + k);
        const auto whole = V::mul(octant, V::set1(quarter_pi_hi));
        const auto atan_u = V::atan(V::load_doubles(batch.u + k));
        // theta leaves out the low part of K pi/4, which e keeps (see above).
        const auto theta = V::add(whole, atan_u);
        const auto theta_f = V::round_to_float(theta);
        // whole - theta_f is exact: the two lie within a factor of 2 (or whole is 0).
        const auto e = V::add(V::sub(whole, theta_f), V::fma(octant, V::set1(quarter_pi_lo), atan_u));

        // One rounding each: out_re = |im| kc e + re kc and, for a positive
        // im, out_im = re kc e - |im| kc.
        const auto re_kc = V::load_doubles(batch.re_kc + k);
        const auto im_magnitude_kc = V::load_doubles(batch.im_magnitude_kc + k);
        const auto out_re = V::fma(im_magnitude_kc, e, re_kc);
        const auto out_im = V::fms(re_kc, e, im_magnitude_kc);
        V::store(batch.word_re + k, V::narrow(out_re));
        V::store(batch.word_im + k, V::narrow(out_im));
        // A word below 2^-125 in magnitude may round to FLT_MIN or below: a
        // few more than needed go to the reference, which gives the same words.
        const auto below_normal = V::set1(0x1p-125);
        auto sure = V::far_from_rounding_boundary(V::at_least(theta, V::set1(0x1p-126)), theta);
        sure = V::far_from_rounding_boundary(sure, out_re);
        sure = V::far_from_rounding_boundary(sure, out_im);
        sure = V::both(sure, V::at_least(V::abs(out_im), below_normal));
        // Without the water level, |out_re| > 2^-89 (see above).
        if constexpr (water_on) sure = V::both(sure, V::at_least(V::abs(out_re), below_normal));
        all_sure |= std::uint64_t{V::bits(sure)} << k;
    }
    batch.sure = all_sure;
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

// fixed_terms where every fixed lane is a zero term (a = b = 0): the lanes of
// sparse spectra, with fewer steps. The phase is +0 or -+pi, so the cosine is
// -1 left of the axis and 1 right of it, and the sine sign(im) left of it and
// 0 right of it; with the water level, the phase is 0.
template <class V, bool water_on>
typename V::Parts zero_terms(typename V::Floats re, typename V::Floats im, typename V::Floats clamped) {
    const auto one = V::set1(1.0f), zero = V::set1(0.0f);
    if constexpr (water_on) return {V::mul(one, clamped), V::mul(zero, clamped)};
    const auto left = V::negative(re);
    const auto cosine = V::select(left, V::set1(-1.0f), one);
    const auto sine = V::select(left, V::copy_sign(one, im), zero);
    return {V::mul(cosine, clamped), V::mul(sine, clamped)};
}

// A word times the final factor, in single precision. With a NaN factor and a
// NaN word, the reference's product keeps the word's NaN (its first operand's,
// as x86 does); the compiler may swap a vector product's operands, so a NaN
// word is kept explicitly then.
template <class V>
typename V::Floats scaled(typename V::Floats word, typename V::Floats scale, bool nan_factor) {
    const auto product = V::mul(word, scale);
    return nan_factor ? V::select(V::is_nan(word), word, product) : product;
}

// Stage 4, on the wide float lanes: out_im's sign; the words of terms on the
// positive real axis (common: the spectra of even signals), whose phase is
// +0 exactly, so the words are the magnitude and +0; the lanes with a square
// sum that is not a normal float, mended or marked for the reference; the
// factor; the interleaved store. The non-finite words are counted here, on
// the lanes, except those of the lanes that the reference redoes. A normal
// square sum is at least 2^-126, so its magnitude's reciprocal, and the lanes'
// words of the term, are at most 2^63 (1 + 2^-23): with a factor of at most
// 2^64 in magnitude, only the steps with a degenerate lane can hold a word
// that is not finite.
template <class V, bool water_on>
void store_words(float* out, std::size_t n_terms, float final_factor, Batch& batch) {
    using P = typename V::Wide;
    constexpr unsigned all_lanes = (1u << P::lanes) - 1;
    const auto factor_lanes = P::set1(final_factor);
    const bool nan_factor = std::isnan(final_factor);
    const bool finite_unless_degenerate = std::fabs(final_factor) <= 0x1p64f;
    const float* clamped_magnitudes = water_on ? batch.clamped : batch.magnum;
    const std::uint64_t all_unsure = ~batch.sure, all_degenerate = batch.degenerate;
    std::uint64_t all_redo = 0;
    unsigned nonfinite = 0;
    for (std::size_t k = 0; k < n_terms; k += P::lanes) {
        const auto re = P::load_floats(batch.re + k), im = P::load_floats(batch.im + k);
        const auto clamped = P::load_floats(clamped_magnitudes + k);
        const auto positive_real = P::both(P::is_zero(im), P::less(P::set1(0.0f), re));
        auto word_re = P::select(positive_real, clamped, P::load_floats(batch.word_re + k));
        auto word_im =
            P::select(positive_real, P::set1(0.0f), P::flip_sign_where_negative(P::load_floats(batch.word_im + k), im));
        unsigned redo = static_cast<unsigned>(all_unsure >> k) & all_lanes & ~P::bits(positive_real);
        const unsigned degenerate = static_cast<unsigned>(all_degenerate >> k) & all_lanes;
        bool zero_words_counted = false;
        if (degenerate != 0) {
            const auto zero_term = P::both(P::is_zero(re), P::is_zero(im));
            auto fixed = zero_term;
            typename P::Parts fixed_words;
            if ((degenerate & ~P::bits(zero_term)) == 0) {
                // The degenerate lanes are the zero terms (every zero term is degenerate).
                fixed_words = zero_terms<P, water_on>(re, im, clamped);
                // Without the water level a zero term's magnitude is +infinity,
                // so both its words are infinite or NaN at any factor, and
                // the other lanes' words are finite (see above).
                if (!water_on && finite_unless_degenerate) {
                    nonfinite += 2 * static_cast<unsigned>(__builtin_popcount(degenerate));
                    zero_words_counted = true;
                }
            } else {
                const auto infinite = P::either(P::is_infinite(re), P::is_infinite(im));
                const auto nan = P::either(P::is_nan(re), P::is_nan(im));
                fixed = P::either(zero_term, P::but_not(infinite, nan));
                fixed_words = fixed_terms<P, water_on>(re, im, clamped, zero_term);
            }
            word_re = P::select(fixed, fixed_words.re, word_re);
            word_im = P::select(fixed, fixed_words.im, word_im);
            redo = (redo | degenerate) & ~P::bits(fixed);
        }
        word_re = scaled<P>(word_re, factor_lanes, nan_factor);
        word_im = scaled<P>(word_im, factor_lanes, nan_factor);
        P::store(out + 2 * k, P::join(word_re, word_im));
        if (!zero_words_counted && (degenerate != 0 || !finite_unless_degenerate)) {
            const unsigned kept = ~redo & all_lanes;
            nonfinite += static_cast<unsigned>(__builtin_popcount(P::not_finite(word_re) & kept) +
                                               __builtin_popcount(P::not_finite(word_im) & kept));
        }
        all_redo |= std::uint64_t{redo} << k;
    }
    batch.redo = all_redo;
    batch.nonfinite = nonfinite;
}

// The four stages over `n_terms` terms (whole steps of V::Wide, at most
// batch_terms), the lanes to redo left in batch.redo: their words in `out`
// are the lanes' own, unchecked.
template <class V, bool water_on>
void batch_words(const float* in, float* out, std::size_t n_terms, float final_factor, const WaterLevel& water,
                 Batch& batch, FingerprintFolder<V>& folder, LaneScan<V>& lane_scan) {
    magnitudes<V, water_on>(in, n_terms, water.level, batch, folder, lane_scan);
    reduced_arguments<V, water_on>(n_terms, batch);
    phases_and_words<V, water_on>(n_terms, batch);
    store_words<V, water_on>(out, n_terms, final_factor, batch);
}

// The reference's own code redoes the batch's marked lanes, from the batch's
// copy of the input: built without the kernels' instruction sets, in its own
// file, so its words (NaN payloads included) are the reference's. Returns
// how many of its words are not finite.
inline std::uint64_t redo_with_reference(const Batch& batch, float* out, float final_factor, const WaterLevel& water) {
    std::uint64_t nonfinite = 0;
    for (std::uint64_t lanes = batch.redo; lanes != 0; lanes &= lanes - 1) {
        const int lane = __builtin_ctzll(lanes);
        const float term[2] = {batch.re[lane], batch.im[lane]};
        nonfinite += rodalume::reciprocal(term, out + 2 * lane, 1, final_factor, water);
    }
    return nonfinite;
}

template <class V, bool water_on>
std::uint64_t reciprocal_loop(const float* in, float* out, std::size_t n_terms, float final_factor,
                              const WaterLevel& water, const WhileLoading& also) {
    constexpr std::size_t step = V::Wide::lanes;
    static_assert(batch_terms % step == 0, "a batch is whole steps of the float stages");
    static_assert(2 * step % fingerprint_step_words == 0, "a step is whole steps of the fingerprint");
    Batch batch;
    FingerprintFolder<V> folder(also.fingerprint);
    LaneScan<V> lane_scan(also.scan);
    std::uint64_t nonfinite = 0;
    std::size_t k = 0;
    while (n_terms - k >= step) {
        const std::size_t n = std::min(batch_terms, (n_terms - k) / step * step);
        batch_words<V, water_on>(in + 2 * k, out + 2 * k, n, final_factor, water, batch, folder, lane_scan);
        nonfinite += batch.nonfinite + redo_with_reference(batch, out + 2 * k, final_factor, water);
        k += n;
    }
    folder.save();
    lane_scan.finish();
    // Before the words are overwritten, when `out` is `in`.
    if (also.fingerprint) fold_fingerprint(*also.fingerprint, in + 2 * k, 2 * (n_terms - k));
    if (also.scan) rodalume::scan_terms(in + 2 * k, n_terms - k, *also.scan);
    return nonfinite + rodalume::reciprocal(in + 2 * k, out + 2 * k, n_terms - k, final_factor, water);
}

template <class V>
std::uint64_t reciprocal(const float* in, float* out, std::size_t n_terms, float final_factor, const WaterLevel& water,
                         const WhileLoading& also) {
    if (water.on) return reciprocal_loop<V, true>(in, out, n_terms, final_factor, water, also);
    return reciprocal_loop<V, false>(in, out, n_terms, final_factor, water, also);
}

// How many of `n_terms` terms the reference redoes: for the benchmark.
template <class V>
std::size_t count_redone(const float* in, std::size_t n_terms, const WaterLevel& water) {
    constexpr std::size_t step = V::Wide::lanes;
    Batch batch;
    FingerprintFolder<V> no_fingerprint(nullptr);
    LaneScan<V> no_scan(nullptr);
    float out[2 * batch_terms];
    std::size_t redone = 0;
    std::size_t k = 0;
    while (n_terms - k >= step) {
        const std::size_t n = std::min(batch_terms, (n_terms - k) / step * step);
        if (water.on) {
            batch_words<V, true>(in + 2 * k, out, n, 1.0f, water, batch, no_fingerprint, no_scan);
        } else {
            batch_words<V, false>(in + 2 * k, out, n, 1.0f, water, batch, no_fingerprint, no_scan);
        }
        redone += static_cast<std::size_t>(__builtin_popcountll(batch.redo));
        k += n;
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
