// The arithmetic, checked to the bit: the worked examples that users know the
// tool by, and the IEEE-754 cases that settle degenerate input.
#include "arithmetic/reciprocal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "float_bits.h"
#include "independent_reciprocal.h"

namespace rodalume {
namespace {

using test_bits::bits_of;
using test_bits::float_of;

struct WholeRun {
    float peakout;
    float final_factor;
    std::vector<float> output;
};

WholeRun run_in_memory(const std::vector<float>& den, float requested_factor) {
    WholeRun run;
    run.output.resize(den.size());
    const SpectrumReciprocal result = reciprocal_spectrum(den.data(), run.output.data(), den.size(), requested_factor);
    run.peakout = result.peakout;
    run.final_factor = result.final_factor;
    return run;
}

struct WorkedExample {
    std::string name;
    std::vector<float> den;
    float requested_factor;
    std::uint32_t peakout;
    std::uint32_t final_factor;
    std::vector<std::uint32_t> output;
};

class WorkedExamples : public testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, MatchToTheBit) {
    const WorkedExample& example = GetParam();
    const WholeRun run = run_in_memory(example.den, example.requested_factor);
    EXPECT_EQ(bits_of(run.peakout), example.peakout);
    EXPECT_EQ(bits_of(run.final_factor), example.final_factor);
    ASSERT_EQ(run.output.size(), example.output.size());
    for (std::size_t k = 0; k < run.output.size(); ++k) {
        EXPECT_EQ(bits_of(run.output[k]), example.output[k]) << "word " << k << " is " << run.output[k];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reciprocal, WorkedExamples,
    testing::Values(
        // (1.0, -0.5, 0.24, -0.32) within single-precision rounding.
        WorkedExample{"DefaultFactor",
                      {2, -4, 3, 4},
                      1.0f,
                      0x3f000000,
                      0x40000000,
                      {0x3f800000, 0xbf000000, 0x3e75c290, 0xbea3d70a}},
        WorkedExample{
            "FactorTwo", {2, -4, 3, 4}, 2.0f, 0x3f000000, 0x40800000, {0x40000000, 0xbf800000, 0x3ef5c290, 0xbf23d70a}},
        // Word 0 sets the peak.
        WorkedExample{"PeakFromFirstWord",
                      {0.25f, -4, 3, 4},
                      1.0f,
                      0x40800000,
                      0x3e800000,
                      {0x3f800000, 0xbd800000, 0x3cf5c290, 0xbd23d70a}},
        // No complex term: the final factor prints as 12.999999 and word 0 is
        // the float just below 1.0.
        WorkedExample{"FirstPairOnly", {13, 5}, 1.0f, 0x3d9d89d9, 0x414fffff, {0x3f7fffff, 0x40266666}},
        // The phase of (-2, +0) is rounded to single before its sine is taken.
        WorkedExample{"PhaseRoundedToSingle",
                      {1, 1, -2, 0.0f},
                      1.0f,
                      0x3f800000,
                      0x3f800000,
                      {0x3f800000, 0x3f800000, 0xbf000000, 0x333bbd2e}},
        // A negative factor mirrors every sign of the positive one.
        WorkedExample{"NegativeFactor",
                      {2, -4, 3, 4},
                      -2.0f,
                      0x3f000000,
                      0xc0800000,
                      {0xc0000000, 0x3f800000, 0xbef5c290, 0x3f23d70a}},
        // A zero factor zeroes every finite word, keeping the signs.
        WorkedExample{"ZeroFactor",
                      {2, -4, 3, 4},
                      0.0f,
                      0x3f000000,
                      0x00000000,
                      {0x00000000, 0x80000000, 0x00000000, 0x80000000}}),
    [](const testing::TestParamInfo<WorkedExample>& info) { return info.param.name; });

// The unscaled reciprocal of single terms, where IEEE-754 decides the outcome.
struct TermCase {
    std::string name;
    float re, im;
    std::uint32_t out_re, out_im;
};

class TermCases : public testing::TestWithParam<TermCase> {};

TEST_P(TermCases, FollowIeee) {
    const TermCase& c = GetParam();
    float re, im;
    reciprocal_term(c.re, c.im, WaterLevel{}, re, im);
    EXPECT_EQ(bits_of(re), c.out_re) << re;
    EXPECT_EQ(bits_of(im), c.out_im) << im;
}

constexpr float inf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Reciprocal, TermCases,
                         testing::Values(TermCase{"ThreeFour", 3, 4, 0x3df5c290, 0xbe23d70a},  // (0.12, -0.16)
                                         TermCase{"MinusTwoPlusZero", -2, 0.0f, 0xbf000000, 0x333bbd2e},
                                         // Both parts zero: infinite magnitude, phase from the zeros' signs.
                                         TermCase{"PlusZeroPlusZero", 0.0f, 0.0f, 0x7f800000, 0xffc00000},
                                         TermCase{"PlusZeroMinusZero", 0.0f, -0.0f, 0x7f800000, 0xffc00000},
                                         TermCase{"MinusZeroPlusZero", -0.0f, 0.0f, 0xff800000, 0x7f800000},
                                         TermCase{"MinusZeroMinusZero", -0.0f, -0.0f, 0xff800000, 0xff800000},
                                         // An infinite part makes the magnitude zero.
                                         TermCase{"InfiniteRealPart", inf, 1, 0x00000000, 0x00000000}),
                         [](const testing::TestParamInfo<TermCase>& info) { return info.param.name; });

TEST(Reciprocal, NanInATermGivesNanAndNeverBecomesThePeak) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float re, im;
    reciprocal_term(nan, 1, WaterLevel{}, re, im);
    EXPECT_TRUE(std::isnan(re));
    EXPECT_TRUE(std::isnan(im));
    const float terms[] = {nan, 1, 3, 4, 1, nan};
    TermsScan scan;
    scan_terms(terms, 3, scan);
    EXPECT_EQ(spectrum_peak(10.0f, scan, WaterLevel{}), 0.2f);
}

TEST(Reciprocal, NanFirstWordMakesEverythingNan) {
    const WholeRun run = run_in_memory({std::nanf(""), 1, 3, 4}, 1.0f);
    EXPECT_TRUE(std::isnan(run.peakout));
    EXPECT_TRUE(std::isnan(run.final_factor));
    for (float word : run.output) EXPECT_TRUE(std::isnan(word));
}

TEST(Reciprocal, ZeroFirstWordGivesInfinitePeakAndZeroNorm) {
    for (float zero : {0.0f, -0.0f}) {
        const WholeRun run = run_in_memory({zero, 2, 3, 4}, 1.0f);
        EXPECT_EQ(run.peakout, inf);
        EXPECT_EQ(bits_of(run.final_factor), 0u);
        EXPECT_TRUE(std::isnan(run.output[0]));  // infinity times zero
        EXPECT_EQ(bits_of(run.output[1]), 0u);
        EXPECT_EQ(bits_of(run.output[2]), 0u);
        EXPECT_EQ(bits_of(run.output[3]), 0x80000000u);
    }
}

TEST(Reciprocal, ZeroSecondWordStaysInfiniteAndNeverTouchesThePeak) {
    const WholeRun run = run_in_memory({2, -0.0f, 3, 4}, 1.0f);
    EXPECT_EQ(run.peakout, 0.5f);
    EXPECT_EQ(run.output[1], -inf);
}

TEST(Reciprocal, EqualMagnitudeLeavesThePeakUnchanged) {
    EXPECT_EQ(bits_of(fold_peak(0.5f, 0.5f)), bits_of(0.5f));
    EXPECT_TRUE(std::isnan(fold_peak(std::nanf(""), 1.0f)));
    EXPECT_EQ(fold_peak(0.5f, std::nanf("")), 0.5f);
}

TEST(Reciprocal, InPlaceGivesTheSameWords) {
    const std::vector<float> den = {3, 4, -2, 0.0f, 1e-20f, float_of(0x00000001), 7, -1e30f};
    std::vector<float> apart(den.size()), in_place = den;
    reciprocal(den.data(), apart.data(), den.size() / 2, 0.75f, WaterLevel{});
    reciprocal(in_place.data(), in_place.data(), den.size() / 2, 0.75f, WaterLevel{});
    for (std::size_t k = 0; k < den.size(); ++k) EXPECT_EQ(bits_of(apart[k]), bits_of(in_place[k]));
}

// The documented accuracy: within a relative 5e-7 of the exact 1/z for every
// term whose squares stay in single precision's normal range. Phase rounding
// (up to 1.2e-7 radians), four roundings of the magnitude and one of each word
// add up to about 4.2e-7, so this is a bound, not a bit-for-bit comparison.
TEST(Reciprocal, TermsWithinTheDocumentedAccuracy) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> exponent(-62.0, 63.0), angle(-M_PI, M_PI);
    double worst = 0.0;
    for (int k = 0; k < 200000; ++k) {
        const double magnitude = std::exp2(exponent(random));
        // Every fourth term on or next to an axis, where the phase is near 0 or pi.
        const double phase = k % 4 ? angle(random) : (k % 8 ? M_PI : 0.0) + angle(random) * 1e-6;
        const float re = static_cast<float>(magnitude * std::cos(phase));
        const float im = static_cast<float>(magnitude * std::sin(phase));
        float out_re, out_im;
        reciprocal_term(re, im, WaterLevel{}, out_re, out_im);
        const std::complex<long double> exact = 1.0L / std::complex<long double>(re, im);
        const long double error = std::abs(std::complex<long double>(out_re, out_im) - exact) / std::abs(exact);
        worst = std::max(worst, static_cast<double>(error));
    }
    EXPECT_LT(worst, 5e-7);
}

// The water level as its definition reads, step by step, sharing no code with
// the tool: magnitudes, the level, then each word.
std::vector<float> expected_with_water_level(const std::vector<float>& den, float requested_factor, double db,
                                             float& expected_level) {
    const std::size_t n_terms = (den.size() - 2) / 2;
    std::vector<float> magden(n_terms);
    for (std::size_t k = 0; k < n_terms; ++k) {
        const float re = den[2 + 2 * k], im = den[3 + 2 * k];
        const float re2 = re * re, im2 = im * im;
        const float sum = im2 + re2;
        magden[k] = static_cast<float>(std::sqrt(static_cast<double>(sum)));
    }
    double largest = 0.0;
    for (float m : {std::fabs(den[0]), std::fabs(den[1])}) {
        if (!std::isnan(m) && !std::isinf(m) && m > largest) largest = m;
    }
    for (float m : magden) {
        if (!std::isnan(m) && !std::isinf(m) && m > largest) largest = m;
    }
    const float level = static_cast<float>(largest * std::pow(10.0, -db / 20.0));
    expected_level = level;

    std::vector<float> out(den.size());
    for (std::size_t k = 0; k < 2; ++k) {
        float x = den[k];
        if (x == 0.0f) {
            x = level;
        } else if (std::fabs(x) < level) {
            x = std::signbit(x) ? -level : level;
        }
        out[k] = static_cast<float>(1.0 / static_cast<double>(x));
    }
    float peak = std::fabs(out[0]);
    for (std::size_t k = 0; k < n_terms; ++k) {
        const float re = den[2 + 2 * k], im = den[3 + 2 * k];
        const float raised = magden[k] < level ? level : magden[k];
        const float magnum = 1.0f / raised;
        if (peak < magnum) peak = magnum;
        // 0 - atan2, as the plain run: a phase of +0 must not turn into -0.
        float phase = static_cast<float>(0.0 - std::atan2(static_cast<double>(im), static_cast<double>(re)));
        if (re == 0.0f && im == 0.0f) phase = 0.0f;
        out[2 + 2 * k] = static_cast<float>(std::cos(static_cast<double>(phase)) * static_cast<double>(magnum));
        out[3 + 2 * k] = static_cast<float>(std::sin(static_cast<double>(phase)) * static_cast<double>(magnum));
    }
    const float final_factor = requested_factor / peak;
    for (float& word : out) word *= final_factor;
    return out;
}

struct WaterLevelCase {
    std::string name;
    std::vector<float> den;
    double db;
    float level;  // the level it must come to, worked out by hand
};

class WaterLevelCases : public testing::TestWithParam<WaterLevelCase> {};

TEST_P(WaterLevelCases, MatchTheDefinitionToTheBit) {
    const WaterLevelCase& c = GetParam();
    for (const float requested_factor : {1.0f, -2.5f}) {
        SCOPED_TRACE(requested_factor);
        float level;
        const std::vector<float> expected = expected_with_water_level(c.den, requested_factor, c.db, level);
        EXPECT_EQ(bits_of(level), bits_of(c.level)) << level;
        std::vector<float> output(c.den.size());
        const SpectrumReciprocal result =
            reciprocal_spectrum(c.den.data(), output.data(), c.den.size(), requested_factor, c.db);
        EXPECT_TRUE(result.water.on);
        EXPECT_EQ(bits_of(result.water.level), bits_of(c.level)) << result.water.level;
        for (std::size_t k = 0; k < output.size(); ++k) {
            EXPECT_EQ(test_bits::uniform_bits_of(output[k]), test_bits::uniform_bits_of(expected[k]))
                << "word " << k << " is " << output[k] << ", not " << expected[k];
        }
    }
}

const float below_one = std::nextafter(1.0f, 0.0f);
const float above_one = std::nextafter(1.0f, 2.0f);
const float nan = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Reciprocal, WaterLevelCases,
    testing::Values(
        // The largest magnitude is the term (6, 8)'s 10; 20 dB down is 1.
        WaterLevelCase{
            "ZeroTermsOfEverySign", {8, -2, 0.0f, 0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f, -0.0f, 6, 8}, 20, 1.0f},
        WaterLevelCase{"TermsJustBelowAndAboveTheLevel",
                       {8, -2, below_one, 0.0f, 0.0f, -below_one, above_one, 0.0f, -1.0f, 0.0f, 6, 8},
                       20,
                       1.0f},
        // Below the level, a word keeps its sign; a zero of either sign becomes +level.
        WaterLevelCase{"ZeroAndTinyRealWords", {-0.0f, -1e-30f, 6, 8}, 20, 1.0f},
        WaterLevelCase{"TinyAndZeroRealWords", {1e-30f, 0.0f, 6, 8}, 20, 1.0f},
        // The largest magnitude is the first word's.
        WaterLevelCase{"LevelFromARealWord", {-40, 0.5f, 3, 4}, 20, 4.0f},
        // NaN and infinite magnitudes are left out of the largest; NaN stays NaN.
        WaterLevelCase{"NanAndInfiniteWords", {2, INFINITY, nan, 1, INFINITY, 1, 3, 4, 0.01f, -0.0f}, 40, 0.05f},
        // 0 dB: every magnitude the largest; only the phase is left.
        WaterLevelCase{"ZeroDecibels", {4, 0.0f, 0.0f, 0.0f, 3, 4, 0.5f, -0.5f, -1e-30f, 0.0f}, 0, 5.0f},
        // 200 dB down: only the tiniest terms are raised.
        WaterLevelCase{
            "TwoHundredDecibels", {1, 1, 1e-12f, 0.0f, 3, 4, 0.0f, 1e-9f}, 200, static_cast<float>(5.0 * 1e-10)},
        // Nothing to set the level by: it is 0, and raises nothing.
        WaterLevelCase{"AllZeros", {0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f}, 20, 0.0f}),
    [](const testing::TestParamInfo<WaterLevelCase>& info) { return info.param.name; });

// 0 dB leaves each term's phase on the unit circle, whatever its magnitude.
TEST(Reciprocal, ZeroDecibelsKeepsOnlyThePhase) {
    const std::vector<float> den = {5, 0.0f, 3, 4, 0.0f, 0.0f, -1e-30f, 0.0f, 0.0f, -0.25f};
    std::vector<float> output(den.size());
    const SpectrumReciprocal result = reciprocal_spectrum(den.data(), output.data(), den.size(), 1.0f, 0.0);
    EXPECT_EQ(result.water.level, 5.0f);
    EXPECT_EQ(result.peakout, 0.2f);
    EXPECT_EQ(output[0], 1.0f);
    EXPECT_EQ(output[1], 1.0f);  // a zero real word becomes +level
    EXPECT_EQ(output[4], 1.0f);  // a zero term has phase 0
    EXPECT_EQ(bits_of(output[5]), 0u);
    for (std::size_t k = 2; k < den.size(); k += 2) {
        EXPECT_NEAR(std::hypot(output[k], output[k + 1]), 1.0, 1e-6) << "term at word " << k;
    }
    EXPECT_LT(output[6], -0.999999f);  // (-tiny, 0): phase near pi, kept
    EXPECT_GT(output[9], 0.999999f);   // (0, -0.25): phase +pi/2
}

// Without a level nothing changes; a level of 0 changes only zero real words
// (to +0) and zero terms' phases (to 0).
TEST(Reciprocal, LevelOffLeavesThePlainReciprocal) {
    const std::vector<float> den = {3, -0.0f, 0.5f, 2, -7, 1e-3f};
    std::vector<float> plain(den.size()), off(den.size());
    reciprocal_spectrum(den.data(), plain.data(), den.size(), 1.5f);
    const SpectrumReciprocal result = reciprocal_spectrum(den.data(), off.data(), den.size(), 1.5f, std::nullopt);
    EXPECT_FALSE(result.water.on);
    for (std::size_t k = 0; k < den.size(); ++k) EXPECT_EQ(bits_of(plain[k]), bits_of(off[k]));
    EXPECT_EQ(reciprocal_real(-0.0f, WaterLevel{}), -INFINITY);
    EXPECT_EQ(reciprocal_real(-0.0f, WaterLevel{true, 0.0f}), INFINITY);
}

// Counting compares square sums with a threshold instead of magnitudes with
// the level; the two must agree on every term, above all next to the level.
TEST(Reciprocal, RaisedTermsCountedByTheirSquareSumsAsByTheirMagnitudes) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.5f, 2.0f);
    const float levels[] = {0.0f, 1.0f, 0.1f, 3e-20f, 1e-30f, 1e-45f, 7e18f, 1e30f, FLT_MAX, unit(random)};
    for (const float level : levels) {
        SCOPED_TRACE(level);
        const WaterLevel water{true, level};
        std::vector<float> terms;
        // Terms on the axes and the diagonal whose magnitudes step through the
        // floats around the level, and random ones around it.
        float magnitude = level;
        for (int k = 0; k < 40; ++k) magnitude = std::nextafter(magnitude, 0.0f);
        for (int k = 0; k < 80; ++k, magnitude = std::nextafter(magnitude, INFINITY)) {
            terms.insert(terms.end(),
                         {magnitude, 0.0f, 0.0f, -magnitude, magnitude * 0.70710678f, magnitude * 0.70710678f});
        }
        for (int k = 0; k < 2000; ++k) terms.insert(terms.end(), {level * unit(random) - level, level * unit(random)});
        std::uint64_t by_magnitude = 0;
        for (std::size_t k = 0; k < terms.size(); k += 2) by_magnitude += term_magden(terms[k], terms[k + 1]) < level;
        EXPECT_EQ(count_raised_terms(terms.data(), terms.size() / 2, water), by_magnitude);
    }
}

TEST(Reciprocal, RaisedTermsAndWordsAreCounted) {
    const WaterLevel water{true, 1.0f};
    const float terms[] = {below_one, 0.0f, 1.0f, 0.0f, 0.0f, -0.0f, nan, 0.0f, 0.5f, nan, 3, 4};
    EXPECT_EQ(count_raised_terms(terms, 6, water), 2u);
    EXPECT_EQ(count_raised_terms(terms, 6, WaterLevel{}), 0u);
    EXPECT_TRUE(raises_real(-0.5f, water));
    EXPECT_TRUE(raises_real(0.0f, water));
    EXPECT_FALSE(raises_real(-1.0f, water));
    EXPECT_FALSE(raises_real(nan, water));
    EXPECT_FALSE(raises_real(0.0f, WaterLevel{true, 0.0f}));
}

}  // namespace
}  // namespace rodalume
