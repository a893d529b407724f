// The arithmetic, checked to the bit: the worked examples that users know the
// tool by, and the IEEE-754 cases that settle degenerate input.
#include "reciprocal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "float_bits.h"

namespace rodalume {
namespace {

using test_bits::bits_of;
using test_bits::float_of;

struct WholeRun {
    float peakout;
    float norm;
    std::vector<float> output;
};

WholeRun run_in_memory(const std::vector<float>& den, float norm) {
    WholeRun run;
    run.output.resize(den.size());
    const SpectrumReciprocal result = reciprocal_spectrum(den.data(), run.output.data(), den.size(), norm);
    run.peakout = result.peakout;
    run.norm = result.norm;
    return run;
}

struct WorkedExample {
    std::string name;
    std::vector<float> den;
    float norm;
    std::uint32_t peakout;
    std::uint32_t final_norm;
    std::vector<std::uint32_t> output;
};

class WorkedExamples : public testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, MatchToTheBit) {
    const WorkedExample& example = GetParam();
    const WholeRun run = run_in_memory(example.den, example.norm);
    EXPECT_EQ(bits_of(run.peakout), example.peakout);
    EXPECT_EQ(bits_of(run.norm), example.final_norm);
    ASSERT_EQ(run.output.size(), example.output.size());
    for (std::size_t k = 0; k < run.output.size(); ++k) {
        EXPECT_EQ(bits_of(run.output[k]), example.output[k]) << "word " << k << " is " << run.output[k];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reciprocal, WorkedExamples,
    testing::Values(
        // (1.0, -0.5, 0.24, -0.32) within single-precision rounding.
        WorkedExample{"DefaultFactor", {2, -4, 3, 4}, 1.0f, 0x3f000000, 0x40000000,
                      {0x3f800000, 0xbf000000, 0x3e75c290, 0xbea3d70a}},
        WorkedExample{"FactorTwo", {2, -4, 3, 4}, 2.0f, 0x3f000000, 0x40800000,
                      {0x40000000, 0xbf800000, 0x3ef5c290, 0xbf23d70a}},
        // Word 0 sets the peak.
        WorkedExample{"PeakFromFirstWord", {0.25f, -4, 3, 4}, 1.0f, 0x40800000, 0x3e800000,
                      {0x3f800000, 0xbd800000, 0x3cf5c290, 0xbd23d70a}},
        // No complex term: the final norm prints as 12.999999 and word 0 is
        // the float just below 1.0.
        WorkedExample{"FirstPairOnly", {13, 5}, 1.0f, 0x3d9d89d9, 0x414fffff, {0x3f7fffff, 0x40266666}},
        // The phase of (-2, +0) is rounded to single before its sine is taken.
        WorkedExample{"PhaseRoundedToSingle", {1, 1, -2, 0.0f}, 1.0f, 0x3f800000, 0x3f800000,
                      {0x3f800000, 0x3f800000, 0xbf000000, 0x333bbd2e}},
        // A negative factor mirrors every sign of the positive one.
        WorkedExample{"NegativeFactor", {2, -4, 3, 4}, -2.0f, 0x3f000000, 0xc0800000,
                      {0xc0000000, 0x3f800000, 0xbef5c290, 0x3f23d70a}},
        // A zero factor zeroes every finite word, keeping the signs.
        WorkedExample{"ZeroFactor", {2, -4, 3, 4}, 0.0f, 0x3f000000, 0x00000000,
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

INSTANTIATE_TEST_SUITE_P(
    Reciprocal, TermCases,
    testing::Values(
        TermCase{"ThreeFour", 3, 4, 0x3df5c290, 0xbe23d70a},  // (0.12, -0.16)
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
    EXPECT_TRUE(std::isnan(run.norm));
    for (float word : run.output) EXPECT_TRUE(std::isnan(word));
}

TEST(Reciprocal, ZeroFirstWordGivesInfinitePeakAndZeroNorm) {
    for (float zero : {0.0f, -0.0f}) {
        const WholeRun run = run_in_memory({zero, 2, 3, 4}, 1.0f);
        EXPECT_EQ(run.peakout, inf);
        EXPECT_EQ(bits_of(run.norm), 0u);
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

}  // namespace
}  // namespace rodalume
