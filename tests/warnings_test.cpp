// The warnings of a run as data: the byte-order hint, which must come for
// words read in the wrong order and never for a spectrum read in the right
// one; counts that add the first pair to the terms; the order, what to do
// first first; and the water level suggested for a warned wide spectrum.
#include "runs/warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace rodalume {
namespace {

bool has_cause(const std::vector<Warning>& warnings, const std::string& cause) {
    return std::any_of(warnings.begin(), warnings.end(),
                       [&](const Warning& warning) { return cause == warning.cause; });
}

// The hint, for a sample of these words as read.
bool hints_at_byte_order(const std::vector<float>& words) {
    RunFacts facts;
    facts.byte_order_sample = ByteOrderSample{};
    sample_byte_order(words.data(), words.size(), *facts.byte_order_sample);
    facts.peakout = 1.0f;
    facts.final_norm = 1.0f;
    return has_cause(run_warnings(facts), "byte_order");
}

std::vector<float> swapped(std::vector<float> words) {
    swap_word_bytes(words.data(), words.size());
    return words;
}

// Spectra as users have them: full mantissas over many decades, small whole
// numbers, and a sparse one that is mostly zeros.
std::vector<std::vector<float>> spectra() {
    std::mt19937 random(7);
    std::vector<float> wide(4096), whole(4096), sparse(4096, 0.0f);
    std::uniform_real_distribution<float> exponent(-12.0f, 12.0f);
    for (float& word : wide) word = std::pow(10.0f, exponent(random)) * (random() % 2 ? 1.0f : -1.0f);
    for (std::size_t k = 0; k < whole.size(); ++k) whole[k] = static_cast<float>(k % 17) - 8.0f;
    for (std::size_t k = 0; k < sparse.size(); k += 64) sparse[k] = 0.125f * static_cast<float>(k);
    return {wide, whole, sparse};
}

TEST(Warnings, ByteOrderHintOnlyForWordsInTheWrongOrder) {
    for (const std::vector<float>& spectrum : spectra()) {
        EXPECT_FALSE(hints_at_byte_order(spectrum));
        EXPECT_TRUE(hints_at_byte_order(swapped(spectrum)));
    }
    // Genuinely degenerate words stay so in either order: no hint.
    EXPECT_FALSE(hints_at_byte_order(std::vector<float>(64, NAN)));
    EXPECT_FALSE(hints_at_byte_order(std::vector<float>(64, 1e-30f)));
    EXPECT_FALSE(hints_at_byte_order(std::vector<float>(64, 0.0f)));
}

TEST(Warnings, FirstPairCountsWithTheTerms) {
    RunFacts facts;
    facts.scan.first_word = NAN;
    facts.scan.second_word = -INFINITY;
    facts.scan.terms.nan_words = 2;
    facts.scan.terms.infinite_words = 3;
    facts.peakout = NAN;
    facts.final_norm = NAN;
    const std::vector<Warning> warnings = run_warnings(facts);
    for (const auto& [cause, count] : {std::pair<std::string, std::uint64_t>{"nan_words", 3}, {"infinite_words", 4}}) {
        const auto found = std::find_if(warnings.begin(), warnings.end(),
                                        [&](const Warning& warning) { return cause == warning.cause; });
        ASSERT_NE(found, warnings.end()) << cause;
        EXPECT_EQ(found->count, count);
        EXPECT_EQ(found->about, WarningAbout::input);
    }
    EXPECT_TRUE(has_cause(warnings, "first_word"));
    EXPECT_FALSE(has_cause(warnings, "second_word"));  // 1/-inf is -0: finite
}

// Facts of a run over the first pair and one term (re, im), with the water
// level off, scanned as the first pass scans them.
RunFacts facts_of(float first_word, float second_word, float re, float im) {
    RunFacts facts;
    facts.scan.first_word = first_word;
    facts.scan.second_word = second_word;
    scan_terms(std::vector<float>{re, im}.data(), 1, facts.scan.terms);
    facts.peakout = spectrum_peak(first_word, facts.scan.terms, facts.water);
    facts.final_norm = apply_norm(1.0f, facts.peakout);
    return facts;
}

TEST(Warnings, ByteOrderHintFirstAndNoWaterLevelSuggested) {
    // Ordinary words read in the wrong order: the first word turns tiny.
    const std::vector<float> read = swapped({2.0f, -4.0f, 3.0f, 4.0f});
    RunFacts facts = facts_of(read[0], read[1], read[2], read[3]);
    facts.byte_order_sample = ByteOrderSample{};
    sample_byte_order(read.data(), read.size(), *facts.byte_order_sample);
    const std::vector<Warning> warnings = run_warnings(facts);
    ASSERT_GT(warnings.size(), 1u);
    EXPECT_STREQ(warnings[0].cause, "byte_order");
    EXPECT_FALSE(has_cause(warnings, "water_level_suggested"));
}

// Where the peak weighs a zero or underflowing magnitude, or magnitudes more
// than 150 dB apart, and the run is warned about anyway: a level to start from.
TEST(Warnings, WaterLevelSuggestedForAWarnedWideSpectrum) {
    struct Row {
        const char* what;
        RunFacts facts;
        std::string suggestion;  // the start of the first warning; empty: no suggestion
    };
    RunFacts level_on = facts_of(0.0f, 0.0f, 0.0f, 0.0f);
    level_on.water = WaterLevel{true, 0.0f};
    RunFacts factor_zero = facts_of(2.0f, -4.0f, 3.0f, 4.0f);
    factor_zero.factor = 0.0f;
    factor_zero.final_norm = 0.0f;
    const std::string zero = "the smallest magnitude is zero or too small to square: try --water-level=60 ";
    const Row rows[] = {
        {"zero term", facts_of(2.0f, -4.0f, 0.0f, 0.0f), zero},
        {"zero first word", facts_of(0.0f, -4.0f, 3.0f, 4.0f), zero},
        {"term whose square underflows to 0", facts_of(2.0f, -4.0f, 1e-30f, 0.0f), zero},
        {"tiny term", facts_of(2.0f, -4.0f, 1e-20f, 0.0f),
         "the smallest magnitude lies 412 dB below the largest: try --water-level=120 "},
        {"tiny first word", facts_of(1e-40f, -4.0f, 3.0f, 4.0f),
         "the smallest magnitude lies 814 dB below the largest: try --water-level=120 "},
        {"300 dB and a NaN", facts_of(1.0f, NAN, 1e-15f, 0.0f),
         "the smallest magnitude lies 300 dB below the largest: try --water-level=120 "},
        {"300 dB, nothing warned", facts_of(1.0f, 1.0f, 1e-15f, 0.0f), ""},
        {"140 dB and a NaN", facts_of(1.0f, NAN, 1e-7f, 0.0f), ""},
        {"zero second word, not weighed in the peak", facts_of(2.0f, 0.0f, 3.0f, 4.0f), ""},
        {"nothing but zeros", facts_of(0.0f, 0.0f, 0.0f, 0.0f), ""},
        {"the water level already on", level_on, ""},
        {"a factor of 0, the user's choice", factor_zero, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<Warning> warnings = run_warnings(row.facts);
        EXPECT_EQ(has_cause(warnings, "water_level_suggested"), !row.suggestion.empty());
        if (row.suggestion.empty()) continue;
        ASSERT_GT(warnings.size(), 1u);
        EXPECT_STREQ(warnings[0].cause, "water_level_suggested");
        EXPECT_EQ(warnings[0].text.rfind(row.suggestion, 0), 0u) << warnings[0].text;
        EXPECT_EQ(warnings[0].about, WarningAbout::input);
        EXPECT_EQ(warnings[0].count, 1u);
    }
}

}  // namespace
}  // namespace rodalume
