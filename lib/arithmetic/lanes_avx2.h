// The AVX2 lane operations of the vector kernel: four terms a step, the
// float steps on 128-bit vectors and the double steps on 256-bit ones.
// Include only from code compiled with -mavx2 -mfma.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "atan_polynomial.h"

namespace rodalume {
namespace vector_kernel {

// The float stages' lanes on AVX2: eight terms a step, on 256-bit vectors,
// with the operations of Avx2's floats.
struct Avx2Wide {
    static constexpr std::size_t lanes = 8;
    struct Interleaved {  // 8 terms: re, im, re, im, ...
        __m256 first, second;
    };
    using Floats = __m256;
    using FloatMask = __m256;  // all ones in a lane where true
    struct Parts {
        Floats re, im;
    };

    static Interleaved load(const float* p) { return {_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8)}; }
    static void store(float* p, Interleaved v) {
        _mm256_storeu_ps(p, v.first);
        _mm256_storeu_ps(p + 8, v.second);
    }
    static void store(float* p, Floats v) { _mm256_storeu_ps(p, v); }
    static Floats load_floats(const float* p) { return _mm256_loadu_ps(p); }
    // SHUFPS works within 128-bit halves, leaving the terms in the order
    // 0 1 4 5 2 3 6 7; VPERMPD puts the middle quarters back in place.
    static Parts split(Interleaved v) {
        const __m256 re = _mm256_shuffle_ps(v.first, v.second, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 im = _mm256_shuffle_ps(v.first, v.second, _MM_SHUFFLE(3, 1, 3, 1));
        return {in_order(re), in_order(im)};
    }
    static Interleaved join(Floats re, Floats im) {
        const __m256 low = _mm256_unpacklo_ps(re, im), high = _mm256_unpackhi_ps(re, im);
        return {_mm256_permute2f128_ps(low, high, 0x20), _mm256_permute2f128_ps(low, high, 0x31)};
    }

    static Floats set1(float x) { return _mm256_set1_ps(x); }
    static Floats add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
    static Floats mul(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
    static Floats div(Floats a, Floats b) { return _mm256_div_ps(a, b); }
    static Floats sqrt(Floats a) { return _mm256_sqrt_ps(a); }
    static Floats abs(Floats a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    static Floats copy_sign(Floats magnitude, Floats sign) {
        return _mm256_or_ps(abs(magnitude), _mm256_and_ps(sign, _mm256_set1_ps(-0.0f)));
    }
    // x with its sign flipped in the lanes where `sign`'s sign bit is set.
    static Floats flip_sign_where_negative(Floats x, Floats sign) {
        return _mm256_xor_ps(x, _mm256_and_ps(sign, _mm256_set1_ps(-0.0f)));
    }
    // MAXPS and MINPS return their second operand when either is NaN.
    static Floats max_skipping_nan(Floats candidate, Floats peak) { return _mm256_max_ps(candidate, peak); }
    static Floats min_skipping_nan(Floats candidate, Floats running) { return _mm256_min_ps(candidate, running); }
    // Lanes that are not finite (NaN included) become zero.
    static Floats finite_or_zero(Floats a) {
        return _mm256_and_ps(a, _mm256_cmp_ps(a, _mm256_set1_ps(3.40282347e38f), _CMP_LE_OQ));
    }
    static FloatMask less(Floats a, Floats b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static FloatMask less_equal(Floats a, Floats b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    static FloatMask negative(Floats a) { return _mm256_castsi256_ps(_mm256_srai_epi32(_mm256_castps_si256(a), 31)); }
    static FloatMask is_zero(Floats a) { return _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_EQ_OQ); }
    static FloatMask is_infinite(Floats a) { return _mm256_cmp_ps(abs(a), _mm256_set1_ps(INFINITY), _CMP_EQ_OQ); }
    static FloatMask is_nan(Floats a) { return _mm256_cmp_ps(a, a, _CMP_UNORD_Q); }
    static FloatMask both(FloatMask a, FloatMask b) { return _mm256_and_ps(a, b); }
    static FloatMask either(FloatMask a, FloatMask b) { return _mm256_or_ps(a, b); }
    static FloatMask but_not(FloatMask a, FloatMask b) { return _mm256_andnot_ps(b, a); }
    static Floats select(FloatMask where, Floats yes, Floats no) { return _mm256_blendv_ps(no, yes, where); }
    static unsigned bits(FloatMask a) { return static_cast<unsigned>(_mm256_movemask_ps(a)); }
    // Lanes whose magnitude is zero, subnormal, infinite or NaN.
    static unsigned outside_normal_range(Floats a) {
        const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(a), _mm256_set1_epi32(0x7fffffff));
        const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x00800000), magnitude);
        const __m256i above = _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(0x7f7fffff));
        return bits(_mm256_castsi256_ps(_mm256_or_si256(below, above)));
    }
    // Lanes holding +0 or -0.
    static unsigned zero(Floats a) { return bits(is_zero(a)); }
    // Lanes holding an infinity or a NaN: all exponent bits set.
    static unsigned not_finite(Floats a) {
        const __m256i exponent = _mm256_and_si256(_mm256_castps_si256(a), _mm256_set1_epi32(0x7f800000));
        return bits(_mm256_castsi256_ps(_mm256_cmpeq_epi32(exponent, _mm256_set1_epi32(0x7f800000))));
    }

private:
    static Floats in_order(Floats a) { return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(a), 0xd8)); }
};

struct Avx2 {
    static constexpr std::size_t lanes = 4;
    // The float stages take eight terms a step.
    using Wide = Avx2Wide;
    using Interleaved = __m256;  // 4 terms: re, im, re, im, ...
    using Floats = __m128;       // one part of 4 terms
    using FloatMask = __m128;    // all ones in a lane where true
    using Doubles = __m256d;
    using DoubleMask = __m256d;  // likewise
    struct Parts {
        Floats re, im;
    };

    static Interleaved load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Interleaved v) { _mm256_storeu_ps(p, v); }
    static void store(float* p, Floats v) { _mm_storeu_ps(p, v); }
    static void store(double* p, Doubles v) { _mm256_storeu_pd(p, v); }
    static Floats load_floats(const float* p) { return _mm_loadu_ps(p); }
    static Doubles load_doubles(const double* p) { return _mm256_loadu_pd(p); }

    static Parts split(Interleaved v) {
        const __m256 parts = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
        return {_mm256_castps256_ps128(parts), _mm256_extractf128_ps(parts, 1)};
    }
    static Interleaved join(Floats re, Floats im) {
        const __m256 parts = _mm256_insertf128_ps(_mm256_castps128_ps256(re), im, 1);
        return _mm256_permutevar8x32_ps(parts, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    }

    // Floats.
    static Floats set1(float x) { return _mm_set1_ps(x); }
    static Floats add(Floats a, Floats b) { return _mm_add_ps(a, b); }
    static Floats mul(Floats a, Floats b) { return _mm_mul_ps(a, b); }
    static Floats div(Floats a, Floats b) { return _mm_div_ps(a, b); }
    static Floats sqrt(Floats a) { return _mm_sqrt_ps(a); }
    static Floats abs(Floats a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    static Floats copy_sign(Floats magnitude, Floats sign) {
        return _mm_or_ps(abs(magnitude), _mm_and_ps(sign, _mm_set1_ps(-0.0f)));
    }
    // MAXPS returns its second operand when either is NaN.
    static Floats max_skipping_nan(Floats candidate, Floats peak) { return _mm_max_ps(candidate, peak); }
    // MINPS likewise.
    static Floats min_skipping_nan(Floats candidate, Floats running) { return _mm_min_ps(candidate, running); }
    // Lanes that are not finite (NaN included) become zero.
    static Floats finite_or_zero(Floats a) {
        return _mm_and_ps(a, _mm_cmp_ps(a, _mm_set1_ps(3.40282347e38f), _CMP_LE_OQ));
    }
    static FloatMask less(Floats a, Floats b) { return _mm_cmp_ps(a, b, _CMP_LT_OQ); }
    static FloatMask less_equal(Floats a, Floats b) { return _mm_cmp_ps(a, b, _CMP_LE_OQ); }
    static FloatMask negative(Floats a) { return _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(a), 31)); }
    static FloatMask is_zero(Floats a) { return _mm_cmp_ps(a, _mm_setzero_ps(), _CMP_EQ_OQ); }
    static FloatMask is_infinite(Floats a) { return _mm_cmp_ps(abs(a), _mm_set1_ps(INFINITY), _CMP_EQ_OQ); }
    static FloatMask is_nan(Floats a) { return _mm_cmp_ps(a, a, _CMP_UNORD_Q); }
    static FloatMask both(FloatMask a, FloatMask b) { return _mm_and_ps(a, b); }
    static FloatMask either(FloatMask a, FloatMask b) { return _mm_or_ps(a, b); }
    static FloatMask but_not(FloatMask a, FloatMask b) { return _mm_andnot_ps(b, a); }
    static Floats select(FloatMask where, Floats yes, Floats no) { return _mm_blendv_ps(no, yes, where); }
    static unsigned bits(FloatMask a) { return static_cast<unsigned>(_mm_movemask_ps(a)); }
    // Lanes whose magnitude is zero, subnormal, infinite or NaN.
    static unsigned outside_normal_range(Floats a) {
        const __m128i magnitude = _mm_and_si128(_mm_castps_si128(a), _mm_set1_epi32(0x7fffffff));
        const __m128i below = _mm_cmpgt_epi32(_mm_set1_epi32(0x00800000), magnitude);
        const __m128i above = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7f7fffff));
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(below, above))));
    }
    // Lanes holding +0 or -0.
    static unsigned zero(Floats a) { return bits(is_zero(a)); }
    // Lanes holding an infinity or a NaN: all exponent bits set.
    static unsigned not_finite(Floats a) {
        const __m128i exponent = _mm_and_si128(_mm_castps_si128(a), _mm_set1_epi32(0x7f800000));
        return bits(_mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7f800000))));
    }

    // Doubles.
    static Doubles set1(double x) { return _mm256_set1_pd(x); }
    static Doubles add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    static Doubles div(Doubles a, Doubles b) { return _mm256_div_pd(a, b); }
    // a * b + c in one rounding: only where a double result is checked
    // against a rounding boundary afterwards, never in the reference's steps.
    static Doubles fma(Doubles a, Doubles b, Doubles c) { return _mm256_fmadd_pd(a, b, c); }
    static Doubles fms(Doubles a, Doubles b, Doubles c) { return _mm256_fmsub_pd(a, b, c); }    // a * b - c
    static Doubles fnma(Doubles a, Doubles b, Doubles c) { return _mm256_fnmadd_pd(a, b, c); }  // c - a * b
    static Doubles max(Doubles a, Doubles b) { return _mm256_max_pd(a, b); }
    static Doubles min(Doubles a, Doubles b) { return _mm256_min_pd(a, b); }
    static Doubles abs(Doubles a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    // atan(u) for |u| <= tan(pi/8) (see atan_polynomial.h).
    static Doubles atan(Doubles u) { return atan_reduced<Avx2>(u); }
    static Doubles widen(Floats a) { return _mm256_cvtps_pd(a); }
    static Floats narrow(Doubles a) { return _mm256_cvtpd_ps(a); }
    static DoubleMask less(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static DoubleMask less_equal(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static DoubleMask at_least(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static DoubleMask both(DoubleMask a, DoubleMask b) { return _mm256_and_pd(a, b); }
    static DoubleMask differ(DoubleMask a, DoubleMask b) { return _mm256_xor_pd(a, b); }
    static Doubles select(DoubleMask where, Doubles yes, Doubles no) { return _mm256_blendv_pd(no, yes, where); }

    // A positive double of the normal float range rounded to the nearest float
    // (ties away from zero, but far_from_rounding_boundary leaves a tie out),
    // kept as a double.
    static Doubles round_to_float(Doubles x) {
        const __m256i bits = _mm256_add_epi64(_mm256_castpd_si256(x), _mm256_set1_epi64x(std::int64_t{1} << 28));
        return _mm256_castsi256_pd(_mm256_and_si256(bits, _mm256_set1_epi64x(-(std::int64_t{1} << 29))));
    }
    // The lanes of `among` whose double lies further than 2^11 units (of
    // 2^-52 relative) from the middle between two normal floats: the band
    // left out is 2^-42 wide, relative, at least.
    static DoubleMask far_from_rounding_boundary(DoubleMask among, Doubles x) {
        const __m256i from_band = _mm256_sub_epi64(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x0ffff800));
        const __m256i near =
            _mm256_cmpeq_epi64(_mm256_and_si256(from_band, _mm256_set1_epi64x(0x1ffff000)), _mm256_setzero_si256());
        return _mm256_andnot_pd(_mm256_castsi256_pd(near), among);
    }
    static unsigned bits(DoubleMask a) { return static_cast<unsigned>(_mm256_movemask_pd(a)); }
};

}  // namespace vector_kernel
}  // namespace rodalume
