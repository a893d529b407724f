// The AVX-512 lane operations of the vector kernel: eight terms a step, the
// float steps on 256-bit vectors and the double steps on 512-bit ones.
// Include only from code compiled for AVX-512 F, VL, DQ and BW: VL gives the
// 256-bit steps 32 registers and compares into mask registers.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "atan_polynomial.h"

namespace rodalume {
namespace vector_kernel {

// The float stages' lanes on AVX-512: sixteen terms a step, on 512-bit
// vectors, with the operations of Avx512's floats.
struct Avx512Wide {
    static constexpr std::size_t lanes = 16;
    struct Interleaved {  // 16 terms: re, im, re, im, ...
        __m512 first, second;
    };
    using Floats = __m512;
    using FloatMask = __mmask16;
    struct Parts {
        Floats re, im;
    };

    static Interleaved load(const float* p) { return {_mm512_loadu_ps(p), _mm512_loadu_ps(p + 16)}; }
    static void store(float* p, Interleaved v) {
        _mm512_storeu_ps(p, v.first);
        _mm512_storeu_ps(p + 16, v.second);
    }
    static void store(float* p, Floats v) { _mm512_storeu_ps(p, v); }
    static Floats load_floats(const float* p) { return _mm512_loadu_ps(p); }
    static Parts split(Interleaved v) {
        const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        return {_mm512_permutex2var_ps(v.first, evens, v.second), _mm512_permutex2var_ps(v.first, odds, v.second)};
    }
    static Interleaved join(Floats re, Floats im) {
        const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        return {_mm512_permutex2var_ps(re, low, im), _mm512_permutex2var_ps(re, high, im)};
    }

    static Floats set1(float x) { return _mm512_set1_ps(x); }
    static Floats add(Floats a, Floats b) { return _mm512_add_ps(a, b); }
    static Floats mul(Floats a, Floats b) { return _mm512_mul_ps(a, b); }
    static Floats div(Floats a, Floats b) { return _mm512_div_ps(a, b); }
    static Floats sqrt(Floats a) { return _mm512_sqrt_ps(a); }
    static Floats abs(Floats a) { return _mm512_andnot_ps(_mm512_set1_ps(-0.0f), a); }
    static Floats copy_sign(Floats magnitude, Floats sign) {
        return _mm512_or_ps(abs(magnitude), _mm512_and_ps(sign, _mm512_set1_ps(-0.0f)));
    }
    // x with its sign flipped in the lanes where `sign`'s sign bit is set.
    static Floats flip_sign_where_negative(Floats x, Floats sign) {
        return _mm512_xor_ps(x, _mm512_and_ps(sign, _mm512_set1_ps(-0.0f)));
    }
    // MAXPS and MINPS return their second operand when either is NaN.
    static Floats max_skipping_nan(Floats candidate, Floats peak) { return _mm512_max_ps(candidate, peak); }
    static Floats min_skipping_nan(Floats candidate, Floats running) { return _mm512_min_ps(candidate, running); }
    static Floats finite_or_zero(Floats a) {
        return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(a, _mm512_set1_ps(3.40282347e38f), _CMP_LE_OQ), a);
    }
    static FloatMask less(Floats a, Floats b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static FloatMask less_equal(Floats a, Floats b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
    static FloatMask negative(Floats a) { return _mm512_movepi32_mask(_mm512_castps_si512(a)); }
    static FloatMask is_zero(Floats a) { return _mm512_cmp_ps_mask(a, _mm512_setzero_ps(), _CMP_EQ_OQ); }
    // The classes as in Avx512.
    static FloatMask is_infinite(Floats a) { return _mm512_fpclass_ps_mask(a, 0x08 | 0x10); }
    static FloatMask is_nan(Floats a) { return _mm512_cmp_ps_mask(a, a, _CMP_UNORD_Q); }
    static FloatMask both(FloatMask a, FloatMask b) { return a & b; }
    static FloatMask either(FloatMask a, FloatMask b) { return a | b; }
    static FloatMask but_not(FloatMask a, FloatMask b) { return a & ~b; }
    static Floats select(FloatMask where, Floats yes, Floats no) { return _mm512_mask_blend_ps(where, no, yes); }
    static unsigned bits(FloatMask a) { return a; }
    static unsigned outside_normal_range(Floats a) {
        return _mm512_fpclass_ps_mask(a, 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x80);
    }
    static unsigned zero(Floats a) { return bits(is_zero(a)); }
    static unsigned not_finite(Floats a) { return _mm512_fpclass_ps_mask(a, 0x01 | 0x08 | 0x10 | 0x80); }
};

struct Avx512 {
    static constexpr std::size_t lanes = 8;
    // The float stages take sixteen terms a step.
    using Wide = Avx512Wide;
    using Interleaved = __m512;  // 8 terms: re, im, re, im, ...
    using Floats = __m256;       // one part of 8 terms
    using Doubles = __m512d;
    // A bit a lane, in a mask register, for floats and doubles alike.
    using FloatMask = __mmask8;
    using DoubleMask = __mmask8;
    struct Parts {
        Floats re, im;
    };

    static Interleaved load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, Interleaved v) { _mm512_storeu_ps(p, v); }
    static void store(float* p, Floats v) { _mm256_storeu_ps(p, v); }
    static void store(double* p, Doubles v) { _mm512_storeu_pd(p, v); }
    static Floats load_floats(const float* p) { return _mm256_loadu_ps(p); }
    static Doubles load_doubles(const double* p) { return _mm512_loadu_pd(p); }

    static Parts split(Interleaved v) {
        const __m512i evens_then_odds = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
        const __m512d parts = _mm512_castps_pd(_mm512_permutexvar_ps(evens_then_odds, v));
        return {_mm256_castpd_ps(_mm512_castpd512_pd256(parts)), _mm256_castpd_ps(_mm512_extractf64x4_pd(parts, 1))};
    }
    static Interleaved join(Floats re, Floats im) {
        const __m512d parts = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(re)), _mm256_castps_pd(im), 1);
        const __m512i interleave = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
        return _mm512_permutexvar_ps(interleave, _mm512_castpd_ps(parts));
    }

    // Floats.
    static Floats set1(float x) { return _mm256_set1_ps(x); }
    static Floats add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
    static Floats mul(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
    static Floats div(Floats a, Floats b) { return _mm256_div_ps(a, b); }
    static Floats sqrt(Floats a) { return _mm256_sqrt_ps(a); }
    static Floats abs(Floats a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    static Floats copy_sign(Floats magnitude, Floats sign) {
        return _mm256_or_ps(abs(magnitude), _mm256_and_ps(sign, _mm256_set1_ps(-0.0f)));
    }
    // MAXPS returns its second operand when either is NaN.
    static Floats max_skipping_nan(Floats candidate, Floats peak) { return _mm256_max_ps(candidate, peak); }
    // MINPS likewise.
    static Floats min_skipping_nan(Floats candidate, Floats running) { return _mm256_min_ps(candidate, running); }
    // Lanes that are not finite (NaN included) become zero.
    static Floats finite_or_zero(Floats a) {
        return _mm256_maskz_mov_ps(_mm256_cmp_ps_mask(a, _mm256_set1_ps(3.40282347e38f), _CMP_LE_OQ), a);
    }
    static FloatMask less(Floats a, Floats b) { return _mm256_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static FloatMask less_equal(Floats a, Floats b) { return _mm256_cmp_ps_mask(a, b, _CMP_LE_OQ); }
    static FloatMask negative(Floats a) { return _mm256_movepi32_mask(_mm256_castps_si256(a)); }
    static FloatMask is_zero(Floats a) { return _mm256_cmp_ps_mask(a, _mm256_setzero_ps(), _CMP_EQ_OQ); }
    // VFPCLASSPS classes: quiet NaN 0x01, +0 0x02, -0 0x04, +infinity 0x08,
    // -infinity 0x10, subnormal 0x20, signalling NaN 0x80.
    static FloatMask is_infinite(Floats a) { return _mm256_fpclass_ps_mask(a, 0x08 | 0x10); }
    static FloatMask is_nan(Floats a) { return _mm256_cmp_ps_mask(a, a, _CMP_UNORD_Q); }
    static FloatMask either(FloatMask a, FloatMask b) { return a | b; }
    static FloatMask but_not(FloatMask a, FloatMask b) { return a & ~b; }
    static Floats select(FloatMask where, Floats yes, Floats no) { return _mm256_mask_blend_ps(where, no, yes); }
    // Lanes whose magnitude is zero, subnormal, infinite or NaN.
    static unsigned outside_normal_range(Floats a) {
        return _mm256_fpclass_ps_mask(a, 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x80);
    }
    // Lanes holding +0 or -0.
    static unsigned zero(Floats a) { return bits(is_zero(a)); }
    // Lanes holding an infinity or a NaN.
    static unsigned not_finite(Floats a) { return _mm256_fpclass_ps_mask(a, 0x01 | 0x08 | 0x10 | 0x80); }

    // Doubles.
    static Doubles set1(double x) { return _mm512_set1_pd(x); }
    static Doubles add(Doubles a, Doubles b) { return _mm512_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm512_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm512_mul_pd(a, b); }
    static Doubles div(Doubles a, Doubles b) { return _mm512_div_pd(a, b); }
    // a * b + c in one rounding: only where a double result is checked
    // against a rounding boundary afterwards, never in the reference's steps.
    static Doubles fma(Doubles a, Doubles b, Doubles c) { return _mm512_fmadd_pd(a, b, c); }
    static Doubles fms(Doubles a, Doubles b, Doubles c) { return _mm512_fmsub_pd(a, b, c); }    // a * b - c
    static Doubles fnma(Doubles a, Doubles b, Doubles c) { return _mm512_fnmadd_pd(a, b, c); }  // c - a * b
    static Doubles max(Doubles a, Doubles b) { return _mm512_max_pd(a, b); }
    static Doubles min(Doubles a, Doubles b) { return _mm512_min_pd(a, b); }
    static Doubles abs(Doubles a) { return _mm512_abs_pd(a); }
    // atan(u) for |u| <= tan(pi/8) (see atan_polynomial.h).
    static Doubles atan(Doubles u) { return atan_reduced<Avx512>(u); }
    static Doubles widen(Floats a) { return _mm512_cvtps_pd(a); }
    static Floats narrow(Doubles a) { return _mm512_cvtpd_ps(a); }
    static DoubleMask less(Doubles a, Doubles b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static DoubleMask less_equal(Doubles a, Doubles b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static DoubleMask at_least(Doubles a, Doubles b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static DoubleMask both(DoubleMask a, DoubleMask b) { return a & b; }  // floats' masks too
    static DoubleMask differ(DoubleMask a, DoubleMask b) { return a ^ b; }
    static Doubles select(DoubleMask where, Doubles yes, Doubles no) { return _mm512_mask_blend_pd(where, no, yes); }

    // A positive double of the normal float range rounded to the nearest float
    // (ties away from zero, but far_from_rounding_boundary leaves a tie out),
    // kept as a double.
    static Doubles round_to_float(Doubles x) {
        const __m512i bits = _mm512_add_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(std::int64_t{1} << 28));
        return _mm512_castsi512_pd(_mm512_and_si512(bits, _mm512_set1_epi64(-(std::int64_t{1} << 29))));
    }
    // The lanes of `among` whose double lies further than 2^11 units (of
    // 2^-52 relative) from the middle between two normal floats: the band
    // left out is 2^-42 wide, relative, at least.
    static DoubleMask far_from_rounding_boundary(DoubleMask among, Doubles x) {
        const __m512i from_band = _mm512_sub_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(0x0ffff800));
        return _mm512_mask_test_epi64_mask(among, from_band, _mm512_set1_epi64(0x1ffff000));
    }
    static unsigned bits(DoubleMask a) { return a; }  // floats' masks too
};

}  // namespace vector_kernel
}  // namespace rodalume
