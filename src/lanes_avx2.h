// The AVX2 lane operations of the vector kernel: four terms a step. Include
// only from code compiled with -mavx2 -mfma.
#pragma once

#include <immintrin.h>
#include <sleef.h>

#include <cstddef>

namespace rodalume {
namespace vector_kernel {

// Lane operations over four complex terms at a time. Interleaved holds the terms as eight floats,
// Floats holds one part of the four terms in 128 bits, and Doubles widens one part to four doubles
// for the trigonometric calls.
struct Avx2 {
    static constexpr std::size_t lanes = 4;
    using Interleaved = __m256;  // 4 terms: re, im, re, im, ...
    using Floats = __m128;       // one part of 4 terms
    using Doubles = __m256d;
    struct Parts {
        Floats re, im;
    };
    struct SinCos {
        Doubles sin, cos;
    };

    static Interleaved load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Interleaved v) { _mm256_storeu_ps(p, v); }
    static void store(float* p, Floats v) { _mm_storeu_ps(p, v); }

    static Parts split(Interleaved v) {
        // Gathers the even positions (the real parts) into the low 128 bits and the odd positions
        // into the high 128 bits, so r0 i0 r1 i1 r2 i2 r3 i3 becomes r0 r1 r2 r3 i0 i1 i2 i3.
        const __m256 parts = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
        return {_mm256_castps256_ps128(parts), _mm256_extractf128_ps(parts, 1)};
    }
    static Interleaved join(Floats re, Floats im) {
        const __m256 parts = _mm256_insertf128_ps(_mm256_castps128_ps256(re), im, 1);
        // This is the inverse of split. With re in positions 0 to 3 and im in positions 4 to 7,
        // the indices 0,4,1,5,2,6,3,7 restore r0 i0 r1 i1 r2 i2 r3 i3.
        return _mm256_permutevar8x32_ps(parts, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    }

    static Floats set1(float x) { return _mm_set1_ps(x); }
    static Floats add(Floats a, Floats b) { return _mm_add_ps(a, b); }
    static Floats mul(Floats a, Floats b) { return _mm_mul_ps(a, b); }
    static Floats div(Floats a, Floats b) { return _mm_div_ps(a, b); }
    static Floats sqrt(Floats a) { return _mm_sqrt_ps(a); }
    // MAXPS returns its second operand when either is NaN.
    static Floats max_skipping_nan(Floats candidate, Floats peak) { return _mm_max_ps(candidate, peak); }
    // MINPS likewise.
    static Floats min_skipping_nan(Floats candidate, Floats running) { return _mm_min_ps(candidate, running); }
    // Lanes that are not finite (NaN included) become zero.
    static Floats finite_or_zero(Floats a) {
        // The ordered compare is false for NaN and for +inf, so its mask is zero in those lanes.
        // The AND therefore turns them into +0 and keeps the bits of every lane whose mask is set.
        return _mm_and_ps(a, _mm_cmp_ps(a, _mm_set1_ps(3.40282347e38f), _CMP_LE_OQ));
    }

    static Doubles set1(double x) { return _mm256_set1_pd(x); }
    static Doubles sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    static Doubles widen(Floats a) { return _mm256_cvtps_pd(a); }
    static Floats narrow(Doubles a) { return _mm256_cvtpd_ps(a); }
    // The u35 SLEEF routines hold the error within 3.5 ULP in double precision.
    static Doubles atan2(Doubles y, Doubles x) { return Sleef_atan2d4_u35avx2(y, x); }
    static SinCos sincos(Doubles x) {
        const Sleef___m256d_2 r = Sleef_sincosd4_u35avx2(x);
        return {r.x, r.y};
    }

    static unsigned bits_differ(Floats a, Floats b) {
        const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b));
        // Comparing bit patterns as integers makes +0 and -0 differ and makes NaNs with equal bits
        // match. movemask sets bit i for lane i, and inverting it and keeping the low four bits
        // marks the differing lanes, so differences in lanes 1 and 3 give 0xA.
        return ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same))) & 0xfu;
    }
    // Lanes whose magnitude is zero, subnormal, infinite or NaN.
    static unsigned outside_normal_range(Floats a) {
        const __m128i magnitude = _mm_and_si128(_mm_castps_si128(a), _mm_set1_epi32(0x7fffffff));
        // Clearing the sign bit leaves a non-negative integer, so signed compares order
        // magnitudes. A magnitude below the smallest normal pattern is zero or subnormal, and one
        // above the largest finite pattern is infinite or NaN.
        const __m128i below = _mm_cmpgt_epi32(_mm_set1_epi32(0x00800000), magnitude);
        const __m128i above = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7f7fffff));
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(below, above))));
    }
    // Lanes holding +0 or -0.
    static unsigned zero(Floats a) {
        const __m128i magnitude = _mm_and_si128(_mm_castps_si128(a), _mm_set1_epi32(0x7fffffff));
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128()))));
    }
    static unsigned zero_infinite_or_nan(Floats a) {
        const __m128i magnitude = _mm_and_si128(_mm_castps_si128(a), _mm_set1_epi32(0x7fffffff));
        const __m128i zero = _mm_cmpeq_epi32(magnitude, _mm_setzero_si128());
        const __m128i not_finite = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7f7fffff));
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(zero, not_finite))));
    }
};


}  // namespace vector_kernel
}  // namespace rodalume
