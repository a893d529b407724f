// Every vector kernel this CPU can run must give the scalar kernel's words to
// the bit, NaN payloads included: over the table of distributions of terms in
// term_distributions.h, with and without a water level, near the rounding
// boundaries where the kernels' own double results could round apart from the
// reference's, and on the IEEE special values.
#include "arithmetic/kernel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "float_bits.h"
#include "arithmetic/reciprocal.h"
#include "term_distributions.h"

namespace rodalume {
namespace {

using test_bits::float_of;
using test_terms::Distribution;
using test_terms::distributions;
using test_terms::terms_of;
// Results compare as raw bits: NaN payloads must match too.
const auto bits = test_bits::bits_of;

// Terms whose phase or output words lie within 2^-30 (relative) of a rounding
// boundary, found among random terms: the cases a vector library is most
// likely to round differently.
std::vector<float> terms_near_rounding_boundaries(std::size_t wanted) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> part(-4.0f, 4.0f);
    std::vector<float> terms;
    while (terms.size() < 2 * wanted) {
        const float re = part(random), im = part(random);
        if (test_terms::near_rounding_boundary(re, im, 0x1p-30)) {
            terms.push_back(re);
            terms.push_back(im);
        }
    }
    return terms;
}

std::vector<float> special_value_terms() {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {0.0f,     -0.0f,   inf,      -inf,         std::nanf(""), FLT_MIN,
                                       -FLT_MIN, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -FLT_TRUE_MIN, float_of(0x007fffff),
                                       1.0f,     -1.0f,   -2.0f,    1e-20f,       1e-23f,        1e19f,
                                       3e19f,    1e-30f,  -1e30f,   0.5f};
    std::vector<float> terms;
    for (float re : values) {
        for (float im : values) {
            terms.push_back(re);
            terms.push_back(im);
        }
    }
    return terms;
}

// The finite magnitudes of the terms, the median at the middle and the
// largest last.
std::vector<float> magnitudes_with_median(const std::vector<float>& terms) {
    std::vector<float> magnitudes;
    for (std::size_t k = 0; k < terms.size(); k += 2) {
        const float magden = term_magden(terms[k], terms[k + 1]);
        if (std::isfinite(magden)) magnitudes.push_back(magden);
    }
    std::iter_swap(std::max_element(magnitudes.begin(), magnitudes.end()), magnitudes.end() - 1);
    std::nth_element(magnitudes.begin(), magnitudes.begin() + magnitudes.size() / 2, magnitudes.end() - 1);
    return magnitudes;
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

TermsScan scan_with(void (*scan_terms)(const float*, std::size_t, TermsScan&, ChunkFingerprint*),
                    const std::vector<float>& terms, std::size_t n_terms) {
    TermsScan scan;
    scan_terms(terms.data(), n_terms, scan, nullptr);
    return scan;
}

// Pass 1 of `kernel`, and the scan its reciprocal takes in a one-pass run,
// against the scalar scan: the extremes to the bit, and the same counts.
void expect_same_scan(const Kernel& kernel, const std::vector<float>& terms, std::size_t n_terms,
                      const std::string& what) {
    const TermsScan expected = scan_with(scalar_kernel.scan_terms, terms, n_terms);
    TermsScan in_one_pass;
    std::vector<float> out(2 * n_terms);
    kernel.reciprocal(terms.data(), out.data(), n_terms, 1.0f, WaterLevel{}, WhileLoading{nullptr, &in_one_pass});
    for (const auto& [got, how] :
         {std::pair{scan_with(kernel.scan_terms, terms, n_terms), "scan"}, std::pair{in_one_pass, "one pass"}}) {
        SCOPED_TRACE(how);
        EXPECT_EQ(bits(got.min_magden), bits(expected.min_magden)) << what;
        EXPECT_EQ(bits(got.max_finite_magden), bits(expected.max_finite_magden)) << what;
        EXPECT_EQ(got.zero_terms, expected.zero_terms) << what;
        EXPECT_EQ(got.tiny_terms, expected.tiny_terms) << what;
        EXPECT_EQ(got.huge_terms, expected.huge_terms) << what;
        EXPECT_EQ(got.nan_words, expected.nan_words) << what;
        EXPECT_EQ(got.infinite_words, expected.infinite_words) << what;
    }
}

// The reciprocal pass of `kernel` against the scalar reference, raw bits.
void expect_same_reciprocal(const Kernel& kernel, const std::vector<float>& terms, float final_factor,
                            const WaterLevel& water, const std::string& what) {
    const std::size_t n_terms = terms.size() / 2;
    std::vector<float> expected(terms.size()), got(terms.size());
    EXPECT_EQ(kernel.count_raised_terms(terms.data(), n_terms, water), count_raised_terms(terms.data(), n_terms, water))
        << what;
    const std::uint64_t expected_nonfinite = reciprocal(terms.data(), expected.data(), n_terms, final_factor, water);
    EXPECT_EQ(kernel.reciprocal(terms.data(), got.data(), n_terms, final_factor, water, {}), expected_nonfinite)
        << what << ": the count of words that are not finite";
    const auto not_finite = [](float word) { return !std::isfinite(word); };
    const auto counted = static_cast<std::uint64_t>(std::count_if(expected.begin(), expected.end(), not_finite));
    EXPECT_EQ(expected_nonfinite, counted) << what << ": the scalar kernel's count of words that are not finite";
    std::size_t mismatches = 0;
    for (std::size_t k = 0; k < terms.size() && mismatches < 10; ++k) {
        if (bits(got[k]) != bits(expected[k])) {
            ++mismatches;
            ADD_FAILURE() << what << ": word " << k << " of term (" << terms[k & ~std::size_t{1}] << ", "
                          << terms[k | 1] << ") is " << got[k] << " (0x" << std::hex << bits(got[k])
                          << "), the scalar kernel gives " << expected[k] << " (0x" << bits(expected[k]) << ")"
                          << std::dec;
        }
    }
}

class KernelTest : public testing::TestWithParam<const Kernel*> {
protected:
    // Both loops of the kernel against the scalar reference, with a factor
    // that is not a power of two so the scaling rounds too.
    void expect_same_as_scalar(const std::vector<float>& terms, const std::string& what) {
        expect_same_reciprocal(*GetParam(), terms, 0.7f, WaterLevel{}, what);
        expect_same_scan(*GetParam(), terms, terms.size() / 2, what);
    }
};

class KernelDistributionTest : public testing::TestWithParam<std::tuple<const Kernel*, const Distribution*>> {};

// 2^22 terms of each distribution: at factor 1 without a water level, at 0.37
// (which rounds) with a level at the median magnitude, and at a NaN factor
// (a NaN first word makes one: every word then takes its payload, or a NaN
// result's own) with a level at 1e-3 of the largest magnitude.
TEST_P(KernelDistributionTest, MatchesScalarToTheBit) {
    const Kernel& kernel = *std::get<0>(GetParam());
    const Distribution& distribution = *std::get<1>(GetParam());
    const std::vector<float> terms = terms_of(distribution, std::size_t{1} << 22);
    const std::vector<float> magnitudes = magnitudes_with_median(terms);
    const struct {
        float final_factor;
        WaterLevel water;
        const char* what;
    } runs[] = {
        {1.0f, WaterLevel{}, "factor 1"},
        {0.37f, WaterLevel{true, magnitudes[magnitudes.size() / 2]}, "factor 0.37, water level at the median"},
        {float_of(0xffc12345), WaterLevel{true, magnitudes.back() * 1e-3f},
         "a NaN factor, water level at 1e-3 of the largest"},
    };
    for (const auto& run : runs) expect_same_reciprocal(kernel, terms, run.final_factor, run.water, run.what);
    expect_same_scan(kernel, terms, terms.size() / 2, distribution.name);
}

std::vector<const Kernel*> vector_kernels() {
    std::vector<const Kernel*> kernels = supported_kernels();
    kernels.pop_back();  // the scalar kernel is the reference itself
    return kernels;
}

std::vector<const Distribution*> all_distributions() {
    std::vector<const Distribution*> all;
    for (const Distribution& distribution : distributions) all.push_back(&distribution);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelDistributionTest,
                         testing::Combine(testing::ValuesIn(vector_kernels()), testing::ValuesIn(all_distributions())),
                         [](const testing::TestParamInfo<KernelDistributionTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param)->name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelDistributionTest);

TEST_P(KernelTest, TermsNearRoundingBoundariesMatchScalar) {
    expect_same_as_scalar(terms_near_rounding_boundaries(20'000), "near a rounding boundary");
    expect_same_as_scalar(stepped_terms(), "stepped bit patterns");
}

TEST_P(KernelTest, SpecialValuesMatchScalar) {
    const std::vector<float> terms = special_value_terms();
    expect_same_as_scalar(terms, "special values");
    for (float level : {0.0f, 1e-30f, 1.0f, INFINITY, std::nanf("")}) {
        expect_same_reciprocal(*GetParam(), terms, 0.37f, WaterLevel{true, level},
                               "special values, water level " + std::to_string(level));
    }
}

// Terms of magnitude 2^-62.5 to 2^-58 (normal square sums, words up to
// 2^62.5) at any phase, scaled by factors about the largest (2^64) whose
// products stay finite: the words that overflow past it must be counted as the
// reference counts them, on blocks without any degenerate term.
TEST_P(KernelTest, LargeFactorsCountTheWordsThatOverflow) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> log2_magnitude(-62.5, -58.0), angle(-M_PI, M_PI);
    std::vector<float> terms;
    for (int k = 0; k < 4096; ++k) {
        const double magnitude = std::exp2(log2_magnitude(random)), phase = angle(random);
        terms.push_back(static_cast<float>(magnitude * std::cos(phase)));
        terms.push_back(static_cast<float>(magnitude * std::sin(phase)));
    }
    for (float final_factor : {0x1p64f, -0x1p64f, 0x1.000002p64f, 0x1p65f, -0x1p66f, FLT_MAX, INFINITY}) {
        for (const WaterLevel water : {WaterLevel{}, WaterLevel{true, 0x1p-60f}}) {
            expect_same_reciprocal(
                *GetParam(), terms, final_factor, water,
                "factor " + std::to_string(final_factor) + ", water level " + std::to_string(water.on));
        }
    }
}

// Zero terms of every sign among ordinary terms and no other special value:
// steps whose only degenerate lanes are zero terms, as in sparse spectra,
// at factors that keep the other lanes' words finite and at ones that do not.
TEST_P(KernelTest, SparseSpectraWithSignedZerosAtAnyFactor) {
    std::mt19937 random(5);
    std::vector<float> terms(2 * 4096);
    for (std::size_t k = 0; k < terms.size(); k += 2) {
        if (random() % 4 != 0) {
            terms[k] = test_terms::random_sign(random, 0.0f);
            terms[k + 1] = test_terms::random_sign(random, 0.0f);
        } else {
            test_terms::gaussian(random, terms[k], terms[k + 1]);
        }
    }
    for (float final_factor :
         {1.0f, 0.7f, -2.0f, 0.0f, -0.0f, 0x1p64f, 0x1.000002p64f, INFINITY, float_of(0xffc12345)}) {
        for (const WaterLevel water : {WaterLevel{}, WaterLevel{true, 0.5f}}) {
            expect_same_reciprocal(
                *GetParam(), terms, final_factor, water,
                "factor " + std::to_string(final_factor) + ", water level " + std::to_string(water.on));
        }
    }
}

TEST_P(KernelTest, EveryLengthAndInPlace) {
    // An infinite part, a NaN part and a zero term: words that are not finite
    // for the count.
    std::vector<float> terms = terms_of(distributions[0], 37);
    terms[5] = INFINITY;
    terms[20] = std::nanf("");
    terms[32] = terms[33] = 0.0f;
    for (std::size_t n = 0; n <= 37; ++n) {
        std::vector<float> expected(2 * n), in_place(terms.begin(), terms.begin() + 2 * n);
        const std::uint64_t nonfinite = reciprocal(terms.data(), expected.data(), n, 1.5f, WaterLevel{});
        EXPECT_EQ(GetParam()->reciprocal(in_place.data(), in_place.data(), n, 1.5f, WaterLevel{}, {}), nonfinite) << n;
        for (std::size_t k = 0; k < 2 * n; ++k) ASSERT_EQ(bits(in_place[k]), bits(expected[k])) << n << " terms";
        expect_same_scan(*GetParam(), terms, n, std::to_string(n) + " terms");
    }
}

TEST_P(KernelTest, ScanSkipsNan) {
    std::vector<float> terms = terms_of(distributions[0], 64);
    terms[10] = std::nanf("");
    terms[2 * 63 + 1] = std::nanf("");
    expect_same_scan(*GetParam(), terms, 64, "NaN parts");
    const TermsScan scan = scan_with(GetParam()->scan_terms, terms, 64);
    EXPECT_FALSE(std::isnan(scan.min_magden));
    EXPECT_EQ(scan.nan_words, 2u);
}

// The fingerprint a kernel takes as it loads the words is theirs alone:
// the same from the scan and from the reciprocal (in place too, with the
// water level too) as from the plain fold, at every length across the
// hash's blocks, vector tail included; and one word changed changes it.
TEST_P(KernelTest, FingerprintOfTheLoadsIsTheWords) {
    constexpr std::size_t most_terms = fingerprint_block_words + 45;
    const std::vector<float> terms = terms_of(distributions[0], most_terms);
    FingerprintKey key;
    ASSERT_EQ(draw_fingerprint_key(key), 0);
    for (std::size_t n = 0; n <= most_terms; ++n) {
        SCOPED_TRACE(std::to_string(n) + " terms");
        ChunkFingerprint plain(key), scanned(key);
        fold_fingerprint(plain, terms.data(), 2 * n);
        const std::uint64_t expected = finish_fingerprint(plain, 2 * n);
        TermsScan scan;
        GetParam()->scan_terms(terms.data(), n, scan, &scanned);
        EXPECT_EQ(finish_fingerprint(scanned, 2 * n), expected);
        for (const WaterLevel water : {WaterLevel{}, WaterLevel{true, 1.0f}}) {
            ChunkFingerprint inverted(key);
            std::vector<float> in_place(terms.begin(), terms.begin() + 2 * n);
            GetParam()->reciprocal(in_place.data(), in_place.data(), n, 1.0f, water, WhileLoading{&inverted, nullptr});
            EXPECT_EQ(finish_fingerprint(inverted, 2 * n), expected) << water.on;
        }
        for (std::size_t word = 0; word < 2 * n; word += 37) {
            std::vector<float> changed(terms.begin(), terms.begin() + 2 * n);
            changed[word] = float_of(bits(changed[word]) ^ 1);
            ChunkFingerprint of_changed(key);
            GetParam()->scan_terms(changed.data(), n, scan, &of_changed);
            EXPECT_NE(finish_fingerprint(of_changed, 2 * n), expected) << "word " << word;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTest, testing::ValuesIn(supported_kernels()),
                         [](const testing::TestParamInfo<const Kernel*>& info) {
                             return std::string(info.param->name);
                         });

TEST(KernelChoice, BestIsTheFirstSupportedAndScalarIsAlwaysThere) {
    EXPECT_EQ(&best_kernel(), supported_kernels().front());
    EXPECT_EQ(supported_kernels().back(), &scalar_kernel);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw")) {
        EXPECT_STREQ(best_kernel().name, "avx512");
    } else if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        EXPECT_STREQ(best_kernel().name, "avx2");
    }
}

}  // namespace
}  // namespace rodalume
