// The vector kernels compute the phase and the output words in double in their
// own way (an arctangent polynomial, no sine or cosine), so their doubles may
// differ from the reference's in the last bits; any term whose phase or word
// lies close enough to a rounding boundary for that to matter is redone by the
// reference. This test makes the difference real: it runs a kernel's loops
// with an arctangent skewed by 2^-44 (16 times the polynomial's error bound) on
// terms whose exact results hug a rounding boundary, and still wants the
// reference's words to the bit. It also checks the polynomial's bound itself.
// It is built once for each lane set (see tests/CMakeLists.txt), as its
// kernel is: AVX2 by default, AVX-512 with RODALUME_MARGIN_AVX512.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "arithmetic/atan_polynomial.h"
#include "float_bits.h"
#include "arithmetic/kernel_vector.h"
#include "arithmetic/reciprocal.h"
#ifdef RODALUME_MARGIN_AVX512
#include "arithmetic/lanes_avx512.h"
#else
#include "arithmetic/lanes_avx2.h"
#endif

namespace rodalume {
namespace {

using test_bits::bits_of;
using test_bits::float_of;

#ifdef RODALUME_MARGIN_AVX512
using Lanes = vector_kernel::Avx512;
bool cpu_has_lanes() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}
constexpr const char* missing_lanes = "no AVX-512 F, VL, DQ and BW";
#else
using Lanes = vector_kernel::Avx2;
bool cpu_has_lanes() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
constexpr const char* missing_lanes = "no AVX2 and FMA";
#endif

// The arctangent skewed up in some lanes and down in others.
struct SkewedLanes : Lanes {
    static Doubles atan(Doubles u) {
        const double up = 1.0 + 0x1p-44, down = 1.0 - 0x1p-44;
        alignas(64) const double skew[] = {up, down, down, up, down, up, up, down};
        static_assert(sizeof skew / sizeof skew[0] >= Lanes::lanes, "a skew for every lane");
        return mul(Lanes::atan(u), load_doubles(skew));
    }
};

// Terms whose phase, or real or imaginary output word, lies within 2^-45
// (relative) of the middle between two floats, found once by a search over
// random terms with long double functions.
const std::uint32_t boundary_terms[][2] = {
    {0x401ce3a6, 0xc00c47c3}, {0x40122bd4, 0x404f7708}, {0x3d0c3580, 0x407bde16}, {0x406773fc, 0x40756f5c},
    {0x403fbc4a, 0x3f9610fc}, {0x406dedb2, 0xc06fd122}, {0x403d0918, 0xbe2a9210}, {0x4004dd00, 0x400b10fe},
    {0xbfe2649e, 0x3fc47a50}, {0xbe827e50, 0x400c9406}, {0x40785654, 0xbf7f5594}, {0x3df87f40, 0xc07deda4},
    {0x3e1031a0, 0xbf87a8de}, {0x4006c626, 0x3ff21a28}, {0xc0001d15, 0xc07ce1b5}, {0xc02a69d4, 0x406f8cbc},
    {0xbc64eb00, 0x3f9f7dcc}, {0xc019ce2a, 0x407ccaa0}, {0x3fdba258, 0xc03c441b}, {0x40736e8c, 0xc074f156},
    {0x3fec4d38, 0xbfbba7d6}, {0xbf5e06b8, 0xc073b7f2}, {0x406ee2a6, 0x4003a038}, {0xc01539c3, 0x3f799778},
};

std::vector<float> boundary_terms_in_every_lane() {
    std::vector<float> terms;
    for (const auto& term : boundary_terms) {
        for (std::size_t lane = 0; lane < Lanes::lanes; ++lane) {
            terms.push_back(float_of(term[0]));
            terms.push_back(float_of(term[1]));
        }
    }
    return terms;
}

TEST(KernelMargin, SkewedArctangentStillGivesReferenceWords) {
    if (!cpu_has_lanes()) GTEST_SKIP() << missing_lanes;
    const std::vector<float> terms = boundary_terms_in_every_lane();
    const std::size_t n_terms = terms.size() / 2;
    for (const WaterLevel water : {WaterLevel{}, WaterLevel{true, 0.5f}}) {
        std::vector<float> expected(terms.size()), got(terms.size());
        reciprocal(terms.data(), expected.data(), n_terms, 1.0f, water);
        vector_kernel::reciprocal<SkewedLanes>(terms.data(), got.data(), n_terms, 1.0f, water, {});
        for (std::size_t k = 0; k < terms.size(); ++k) {
            EXPECT_EQ(bits_of(got[k]), bits_of(expected[k])) << "word " << k << ", water level " << water.on;
        }
    }
}

// Without the check these terms would come out wrong: the skew really does
// move their phases or words across a rounding boundary.
TEST(KernelMargin, SkewMovesTheseTermsAcrossABoundary) {
    if (!cpu_has_lanes()) GTEST_SKIP() << missing_lanes;
    const std::vector<float> terms = boundary_terms_in_every_lane();
    std::vector<float> expected(terms.size());
    reciprocal(terms.data(), expected.data(), terms.size() / 2, 1.0f, WaterLevel{});
    // The four stages alone leave the lanes' own, unchecked words in place of
    // the words the reference would redo.
    std::vector<float> unchecked(terms.size());
    vector_kernel::Batch batch;
    FingerprintFolder<SkewedLanes> no_fingerprint(nullptr);
    vector_kernel::LaneScan<SkewedLanes> no_scan(nullptr);
    for (std::size_t k = 0; k < terms.size() / 2; k += vector_kernel::batch_terms) {
        const std::size_t n = std::min(vector_kernel::batch_terms, terms.size() / 2 - k);
        vector_kernel::batch_words<SkewedLanes, false>(&terms[2 * k], &unchecked[2 * k], n, 1.0f, WaterLevel{}, batch,
                                                       no_fingerprint, no_scan);
    }
    int moved = 0;
    for (std::size_t k = 0; k < terms.size(); ++k) moved += bits_of(unchecked[k]) != bits_of(expected[k]);
    EXPECT_GT(moved, 0);
}

// The polynomial's relative error over its whole interval, against long
// double, within the bound that the rounding checks assume.
TEST(ArctangentPolynomial, RelativeErrorWithinBound) {
    if (!cpu_has_lanes()) GTEST_SKIP() << missing_lanes;
    constexpr std::size_t points = std::size_t{1} << 24;
    long double worst = 0;
    for (std::size_t k = 0; k < points; k += Lanes::lanes) {
        double u[Lanes::lanes], got[Lanes::lanes];
        for (std::size_t lane = 0; lane < Lanes::lanes; ++lane) {
            u[lane] = vector_kernel::tan_pi_8 * static_cast<double>(k + lane + 1) / points;
            if ((k + lane) % 2) u[lane] = -u[lane];
        }
        Lanes::store(got, Lanes::atan(Lanes::load_doubles(u)));
        for (std::size_t lane = 0; lane < Lanes::lanes; ++lane) {
            const long double exact = std::atan(static_cast<long double>(u[lane]));
            worst = std::fmax(worst, std::fabs((got[lane] - exact) / exact));
        }
    }
    EXPECT_LE(worst, vector_kernel::atan_relative_error) << "log2 of the worst error: " << std::log2(worst);
}

}  // namespace
}  // namespace rodalume
