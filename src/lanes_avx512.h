// The AVX-512 lane operations of the vector kernel: eight terms a step.
// Include only from code compiled with -mavx512f.
#pragma once

#include <immintrin.h>
#include <sleef.h>

#include <cstddef>

namespace rodalume {
namespace vector_kernel {

// Applies the same operations as Avx2 to eight complex terms. Interleaved holds sixteen floats in
// 512 bits, Floats holds one part of eight terms in 256 bits, and Doubles holds eight doubles.
struct Avx512 {
    static constexpr std::size_t lanes = 8;
    using Interleaved = __m512;  // 8 terms: re, im, re, im, ...
    using Floats = __m256;       // one part of 8 terms
    using Doubles = __m512d;
    struct Parts {
        Floats re, im;
    };
    struct SinCos {
        Doubles sin, cos;
    };

    static Interleaved load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, Interleaved v) { _mm512_storeu_ps(p, v); }
    static void store(float* p, Floats v) { _mm256_storeu_ps(p, v); }

    static Parts split(Interleaved v) {
        // These are the indices for a cross-lane permute over all sixteen floats: the even
        // positions (the real parts) come first, then the odd positions (the imaginary parts).
        const __m512i evens_then_odds = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
        // The permuted floats are viewed as doubles only so that extractf64x4, which AVX-512F
        // provides, can take the 256-bit halves; the float form of that extract needs AVX-512DQ.
        // The cast moves no bits, and the halves come back as r0..r7 and i0..i7.
        const __m512d parts = _mm512_castps_pd(_mm512_permutexvar_ps(evens_then_odds, v));
        return {_mm256_castpd_ps(_mm512_castpd512_pd256(parts)), _mm256_castpd_ps(_mm512_extractf64x4_pd(parts, 1))};
    }
    static Interleaved join(Floats re, Floats im) {
        // re goes to the low 256 bits and im to the high 256 bits, again through double casts so
        // that only AVX-512F instructions are used.
        const __m512d parts = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(re)), _mm256_castps_pd(im), 1);
        // Index 8+k is term k of im, so the pattern 0,8,1,9,... yields r0 i0 r1 i1 ... r7 i7 and
        // undoes split.
        const __m512i interleave = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
        return _mm512_permutexvar_ps(interleave, _mm512_castpd_ps(parts));
    }

    static Floats set1(float x) { return _mm256_set1_ps(x); }
    static Floats add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
    static Floats mul(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
    static Floats div(Floats a, Floats b) { return _mm256_div_ps(a, b); }
    static Floats sqrt(Floats a) { return _mm256_sqrt_ps(a); }
    // MAXPS returns its second operand when either is NaN.
    static Floats max_skipping_nan(Floats candidate, Floats peak) { return _mm256_max_ps(candidate, peak); }
    // MINPS likewise.
    static Floats min_skipping_nan(Floats candidate, Floats running) { return _mm256_min_ps(candidate, running); }
    // Lanes that are not finite (NaN included) become zero.
    static Floats finite_or_zero(Floats a) {
        // The ordered compare is false for NaN and for +inf, so the AND turns those lanes into +0.
        return _mm256_and_ps(a, _mm256_cmp_ps(a, _mm256_set1_ps(3.40282347e38f), _CMP_LE_OQ));
    }

    static Doubles set1(double x) { return _mm512_set1_pd(x); }
    static Doubles sub(Doubles a, Doubles b) { return _mm512_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm512_mul_pd(a, b); }
    static Doubles widen(Floats a) { return _mm512_cvtps_pd(a); }
    static Floats narrow(Doubles a) { return _mm512_cvtpd_ps(a); }
    // These are the eight-wide SLEEF routines with a 3.5 ULP error bound.
    static Doubles atan2(Doubles y, Doubles x) { return Sleef_atan2d8_u35avx512f(y, x); }
    static SinCos sincos(Doubles x) {
        const Sleef___m512d_2 r = Sleef_sincosd8_u35avx512f(x);
        return {r.x, r.y};
    }

    static unsigned bits_differ(Floats a, Floats b) {
        const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(a), _mm256_castps_si256(b));
        // The integer compare makes +0 and -0 differ. With eight lanes the inverted mask is kept
        // to 0xff, so differences in lanes 0 and 7 give 0x81.
        return ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(same))) & 0xffu;
    }
    // Lanes whose magnitude is zero, subnormal, infinite or NaN.
    static unsigned outside_normal_range(Floats a) {
        const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(a), _mm256_set1_epi32(0x7fffffff));
        // 0x00800000 is the bit pattern of the smallest normal float, so a lower magnitude is zero
        // or subnormal. The compare is signed, but the magnitude never has its sign bit set.
        const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x00800000), magnitude);
        const __m256i above = _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(0x7f7fffff));
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(below, above))));
    }
    // Lanes holding +0 or -0.
    static unsigned zero(Floats a) {
        const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(a), _mm256_set1_epi32(0x7fffffff));
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(magnitude, _mm256_setzero_si256()))));
    }
    static unsigned zero_infinite_or_nan(Floats a) {
        const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(a), _mm256_set1_epi32(0x7fffffff));
        // Unlike outside_normal_range, this test does not flag subnormals.
        const __m256i zero = _mm256_cmpeq_epi32(magnitude, _mm256_setzero_si256());
        const __m256i not_finite = _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(0x7f7fffff));
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(zero, not_finite))));
    }
};


}  // namespace vector_kernel
}  // namespace rodalume
