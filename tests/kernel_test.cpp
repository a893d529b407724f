// Every vector kernel this CPU can run must give the scalar kernel's words to
// the bit: at random over the whole float range and over ordinary values,
// near the rounding boundaries where two libraries' double results could
// round apart, and on the IEEE special values.
#include "kernel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "float_bits.h"
#include "reciprocal.h"

namespace rodalume {
namespace {

using test_bits::float_of;
// Results compare with one NaN for all.
const auto bits = test_bits::uniform_bits_of;

// The largest distance, relative to x, from x to the middle between the two
// floats around it: small means x nearly rounds the other way.
double distance_to_rounding_boundary(double x) {
    const float f = static_cast<float>(x);
    if (!std::isfinite(f) || f == 0.0f) return 1.0;
    const double toward = x > static_cast<double>(f) ? std::nextafter(f, INFINITY) : std::nextafter(f, -INFINITY);
    const double middle = (static_cast<double>(f) + toward) / 2;
    return std::fabs(x - middle) / std::fabs(x);
}

// Terms whose phase or output words lie within 2^-30 (relative) of a rounding
// boundary, found among random terms: the cases a vector library is most
// likely to round differently.
std::vector<float> terms_near_rounding_boundaries(std::size_t wanted) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> part(-4.0f, 4.0f);
    std::vector<float> terms;
    while (terms.size() < 2 * wanted) {
        const float re = part(random), im = part(random);
        const double phase = 0.0 - std::atan2(static_cast<double>(im), static_cast<double>(re));
        const double magnum = term_magnum(re, im);
        const double phase_f = static_cast<float>(phase);
        const double out_re = std::cos(phase_f) * magnum, out_im = std::sin(phase_f) * magnum;
        const double near = 0x1p-30;
        if (distance_to_rounding_boundary(phase) < near || distance_to_rounding_boundary(out_re) < near ||
            distance_to_rounding_boundary(out_im) < near) {
            terms.push_back(re);
            terms.push_back(im);
        }
    }
    return terms;
}

std::vector<float> special_value_terms() {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {0.0f,     -0.0f,     inf,       -inf,   std::nanf(""), FLT_MIN, -FLT_MIN,
                                       FLT_MAX,  -FLT_MAX,  FLT_TRUE_MIN, -FLT_TRUE_MIN, float_of(0x007fffff),
                                       1.0f,     -1.0f,     -2.0f,     1e-20f, 1e-23f,        1e19f,   3e19f,
                                       1e-30f,   -1e30f,    0.5f};
    std::vector<float> terms;
    for (float re : values) {
        for (float im : values) {
            terms.push_back(re);
            terms.push_back(im);
        }
    }
    return terms;
}

std::vector<float> random_bit_pattern_terms(std::size_t n_terms, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<float> terms(2 * n_terms);
    for (float& word : terms) word = float_of(random());
    return terms;
}

std::vector<float> ordinary_terms(std::size_t n_terms, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::vector<float> terms(2 * n_terms);
    for (float& word : terms) word = std::ldexp(mantissa(random), exponent(random));
    return terms;
}

// Bit patterns stepped one at a time around 1, and a phase sweep of im
// through small values against a fixed real part.
std::vector<float> stepped_terms() {
    std::vector<float> terms;
    for (std::uint32_t u = 0x3f7ff000; u < 0x3f801000; ++u) {
        terms.push_back(float_of(u));
        terms.push_back(0.75f);
        terms.push_back(-1.0f);
        terms.push_back(float_of(u) - 1.0f);
    }
    return terms;
}

TermsScan scan_with(void (*scan_terms)(const float*, std::size_t, TermsScan&), const std::vector<float>& terms,
                    std::size_t n_terms) {
    TermsScan scan;
    scan_terms(terms.data(), n_terms, scan);
    return scan;
}

// Pass 1 of `kernel` against the scalar scan: the extremes to the bit, and
// the same counts.
void expect_same_scan(const Kernel& kernel, const std::vector<float>& terms, std::size_t n_terms,
                      const std::string& what) {
    const TermsScan got = scan_with(kernel.scan_terms, terms, n_terms);
    const TermsScan expected = scan_with(scan_terms, terms, n_terms);
    EXPECT_EQ(bits(got.min_magden), bits(expected.min_magden)) << what;
    EXPECT_EQ(bits(got.max_finite_magden), bits(expected.max_finite_magden)) << what;
    EXPECT_EQ(got.zero_terms, expected.zero_terms) << what;
    EXPECT_EQ(got.tiny_terms, expected.tiny_terms) << what;
    EXPECT_EQ(got.huge_terms, expected.huge_terms) << what;
    EXPECT_EQ(got.nan_words, expected.nan_words) << what;
    EXPECT_EQ(got.infinite_words, expected.infinite_words) << what;
}

class KernelTest : public testing::TestWithParam<const Kernel*> {
protected:
    // Both loops of the kernel against the scalar reference, with a factor
    // that is not a power of two so the scaling rounds too.
    void expect_same_as_scalar(const std::vector<float>& terms, const std::string& what) {
        const Kernel& kernel = *GetParam();
        const std::size_t n_terms = terms.size() / 2;
        const float norm = 0.7f;
        std::vector<float> expected(terms.size()), got(terms.size());
        reciprocal(terms.data(), expected.data(), n_terms, norm, WaterLevel{});
        kernel.reciprocal(terms.data(), got.data(), n_terms, norm, WaterLevel{});
        std::size_t mismatches = 0;
        for (std::size_t k = 0; k < terms.size() && mismatches < 10; ++k) {
            if (bits(got[k]) != bits(expected[k])) {
                ++mismatches;
                ADD_FAILURE() << what << ": word " << k << " of term (" << terms[k & ~std::size_t{1}] << ", "
                              << terms[k | 1] << ") is " << got[k] << ", the scalar kernel gives " << expected[k];
            }
        }
        expect_same_scan(kernel, terms, n_terms, what);
    }
};

TEST_P(KernelTest, RandomBitPatternsMatchScalar) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        expect_same_as_scalar(random_bit_pattern_terms(500'000, seed), "random bits, seed " + std::to_string(seed));
    }
}

TEST_P(KernelTest, OrdinaryValuesMatchScalar) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        expect_same_as_scalar(ordinary_terms(500'000, seed), "ordinary values, seed " + std::to_string(seed));
    }
}

TEST_P(KernelTest, TermsNearRoundingBoundariesMatchScalar) {
    expect_same_as_scalar(terms_near_rounding_boundaries(20'000), "near a rounding boundary");
    expect_same_as_scalar(stepped_terms(), "stepped bit patterns");
}

TEST_P(KernelTest, SpecialValuesMatchScalar) {
    expect_same_as_scalar(special_value_terms(), "special values");
}

TEST_P(KernelTest, EveryLengthAndInPlace) {
    const std::vector<float> terms = ordinary_terms(37, 99);
    for (std::size_t n = 0; n <= 37; ++n) {
        std::vector<float> expected(2 * n), in_place(terms.begin(), terms.begin() + 2 * n);
        reciprocal(terms.data(), expected.data(), n, 1.5f, WaterLevel{});
        GetParam()->reciprocal(in_place.data(), in_place.data(), n, 1.5f, WaterLevel{});
        for (std::size_t k = 0; k < 2 * n; ++k) ASSERT_EQ(bits(in_place[k]), bits(expected[k])) << n << " terms";
        expect_same_scan(*GetParam(), terms, n, std::to_string(n) + " terms");
    }
}

TEST_P(KernelTest, ScanSkipsNan) {
    std::vector<float> terms = ordinary_terms(64, 5);
    terms[10] = std::nanf("");
    terms[2 * 63 + 1] = std::nanf("");
    expect_same_scan(*GetParam(), terms, 64, "NaN parts");
    const TermsScan scan = scan_with(GetParam()->scan_terms, terms, 64);
    EXPECT_FALSE(std::isnan(scan.min_magden));
    EXPECT_EQ(scan.nan_words, 2u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTest, testing::ValuesIn(supported_kernels()),
                         [](const testing::TestParamInfo<const Kernel*>& info) { return std::string(info.param->name); });

TEST(KernelChoice, BestIsTheFirstSupportedAndScalarIsAlwaysThere) {
    EXPECT_EQ(&best_kernel(), supported_kernels().front());
    EXPECT_EQ(supported_kernels().back(), &scalar_kernel);
    EXPECT_EQ(find_supported_kernel("scalar"), &scalar_kernel);
    EXPECT_EQ(find_supported_kernel("no such kernel"), nullptr);
    if (__builtin_cpu_supports("avx512f")) {
        EXPECT_STREQ(best_kernel().name, "avx512");
    } else if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        EXPECT_STREQ(best_kernel().name, "avx2");
    }
}

}  // namespace
}  // namespace rodalume
