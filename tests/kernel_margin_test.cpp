// The vector kernels trust a vector library whose double results may differ
// from the C library's in their last bits, and redo with the scalar code any
// term whose result lies close enough to a rounding boundary for that to
// matter. This test makes the difference real: it runs the AVX2 loops over a
// library skewed by 2^-41 (far more than any real library's error) on terms
// whose exact results hug a rounding boundary, and still wants the scalar
// kernel's words to the bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "float_bits.h"
#include "kernel_vector.h"
#include "lanes_avx2.h"
#include "reciprocal.h"

namespace rodalume {
namespace {

using test_bits::bits_of;
using test_bits::float_of;
using vector_kernel::Avx2;

struct SkewedAvx2 : Avx2 {
    static Doubles skew(Doubles x) {
        const double up = 1.0 + 0x1p-41, down = 1.0 - 0x1p-41;
        return mul(x, _mm256_setr_pd(up, down, down, up));
    }
    static Doubles atan2(Doubles y, Doubles x) { return skew(Avx2::atan2(y, x)); }
    static SinCos sincos(Doubles x) {
        const SinCos exact = Avx2::sincos(x);
        return {skew(exact.sin), skew(exact.cos)};
    }
};

// Terms whose phase, or real or imaginary output word, lies within 2^-44
// (relative) of the middle between two floats, found by a search over random
// terms with the C library's functions.
const std::uint32_t boundary_terms[][2] = {
    {0x3f6e7778, 0xbfae3498}, {0x3fabdb4c, 0x3fbb78b4}, {0x3fd5ab50, 0xc0394c76}, {0x3fd7cb20, 0x3c8a3500},
    {0x40004818, 0xc018617d}, {0x402a1d48, 0x3f8cf61c}, {0x40416310, 0x3f726518}, {0x4042c820, 0xc01cb14a},
    {0xbda59d80, 0x4043982a}, {0xbe1a9860, 0xbfdb34d8}, {0xbf1a4d28, 0xbf25ac94}, {0xc0258d40, 0x3eec1380},
    {0x3e9b03d0, 0x3e0f1560}, {0x3eae36e0, 0xc07be91d}, {0x3f30f6e8, 0xbeb0ba38}, {0x3f5219d8, 0xbff2ea52},
    {0x3fff6e9c, 0x4020e1ca}, {0x4000e49c, 0xbf166594}, {0xbf8553a6, 0x3eb1ccb0}, {0xc00a6961, 0xc0003f59},
    {0x3ed6f1c0, 0xbf604410}, {0x3f76f1a0, 0x405f255e}, {0x3f8343a0, 0x3e8e0930}, {0x3faac6a0, 0xbfcd8692},
    {0x401557c6, 0xbe5f31c0}, {0x407a435c, 0xbd740340}, {0xbe9e9a28, 0x3e8a84b0}, {0xc060729d, 0xbebdc790},
};

std::vector<float> boundary_terms_in_every_lane() {
    std::vector<float> terms;
    for (const auto& term : boundary_terms) {
        for (std::size_t lane = 0; lane < Avx2::lanes; ++lane) {
            terms.push_back(float_of(term[0]));
            terms.push_back(float_of(term[1]));
        }
    }
    return terms;
}

TEST(KernelMargin, SkewedLibraryStillGivesScalarWords) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    const std::vector<float> terms = boundary_terms_in_every_lane();
    const std::size_t n_terms = terms.size() / 2;
    std::vector<float> expected(terms.size()), got(terms.size());
    reciprocal(terms.data(), expected.data(), n_terms, 1.0f, WaterLevel{});
    vector_kernel::reciprocal<SkewedAvx2>(terms.data(), got.data(), n_terms, 1.0f, WaterLevel{});
    for (std::size_t k = 0; k < terms.size(); ++k) {
        EXPECT_EQ(bits_of(got[k]), bits_of(expected[k])) << "word " << k;
    }
}

// Without the check these terms would come out wrong: the skew really does
// move their results across a rounding boundary.
TEST(KernelMargin, SkewMovesTheseTermsAcrossABoundary) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    const std::vector<float> terms = boundary_terms_in_every_lane();
    int moved = 0;
    for (std::size_t k = 0; k + 2 * Avx2::lanes <= terms.size(); k += 2 * Avx2::lanes) {
        const Avx2::Parts part = Avx2::split(Avx2::load(&terms[k]));
        const auto phase = Avx2::sub(Avx2::set1(0.0), Avx2::atan2(Avx2::widen(part.im), Avx2::widen(part.re)));
        const auto skewed = Avx2::sub(Avx2::set1(0.0), SkewedAvx2::atan2(Avx2::widen(part.im), Avx2::widen(part.re)));
        moved += __builtin_popcount(Avx2::bits_differ(Avx2::narrow(phase), Avx2::narrow(skewed)));
    }
    EXPECT_GT(moved, 0);
}

}  // namespace
}  // namespace rodalume
