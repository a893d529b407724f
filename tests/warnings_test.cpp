// The warnings of a run as data: the byte-order hint, which must come for
// words read in the wrong order and never for a spectrum read in the right
// one; counts that add the first pair to the terms; the order, what to do
// first first; and the water level suggested for a warned wide spectrum.
#include "runs/warnings.h"

#include <gtest/gtest.h>

#include "runs/spectrum_passes.h"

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
    facts.final_factor = 1.0f;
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
    facts.final_factor = NAN;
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

// Facts of a run over the words (the first pair, then terms), with the water
// level off, scanned as the first pass scans them and scaled to `factor`.
RunFacts facts_of(const std::vector<float>& words, float factor = 1.0f) {
    RunFacts facts;
    facts.scan.first_word = words[0];
    facts.scan.second_word = words[1];
    scan_terms(words.data() + 2, (words.size() - 2) / 2, facts.scan.terms);
    facts.requested_factor = factor;
    facts.peakout = spectrum_peak(words[0], facts.scan.terms, facts.water);
    facts.final_factor = final_factor_for(factor, facts.peakout);
    return facts;
}

RunFacts facts_of(float first_word, float second_word, float re, float im) {
    return facts_of({first_word, second_word, re, im});
}

TEST(Warnings, ByteOrderHintFirstAndNoWaterLevelSuggested) {
    // Ordinary words read in the wrong byte order: the first word turns tiny.
    const std::vector<float> read = swapped({2.0f, -4.0f, 3.0f, 4.0f});
    const ByteOrder other_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ByteOrder::big : ByteOrder::little;
    // Words read in the host's order, from a file or in memory, would make
    // sense in the other; each program words the remedy itself.
    for (const WordsFrom from : {WordsFrom::file, WordsFrom::memory}) {
        RunFacts facts = facts_of(read);
        facts.words_from = from;
        facts.byte_order_sample = byte_order_sample_of(facts.scan, first_words_sample(read.data(), read.size()));
        ASSERT_TRUE(facts.byte_order_sample);
        const std::vector<Warning> warnings = run_warnings(facts);
        ASSERT_GT(warnings.size(), 1u);
        EXPECT_STREQ(warnings[0].cause, "byte_order");
        EXPECT_EQ(warnings[0].text,
                  "4 of the first 4 words are NaN, infinite or out of range for single-precision "
                  "squares, and would not be in the other byte order");
        EXPECT_EQ(warnings[0].remedy_byte_order, other_order);
        EXPECT_TRUE(is_strict_warning(warnings[0]));
        EXPECT_FALSE(has_cause(warnings, "water_level_suggested"));
    }
}

TEST(Warnings, ByteOrderSampleOnlyOfDegenerateSpectraAndOfItsFirstWords) {
    std::vector<float> words(byte_order_sample_max_words + 64, 1.0f);
    RunFacts clean = facts_of(words);
    EXPECT_FALSE(byte_order_sample_of(clean.scan, first_words_sample(words.data(), words.size())));
    words[3] = NAN;
    RunFacts degenerate = facts_of(words);
    const auto sample = byte_order_sample_of(degenerate.scan, first_words_sample(words.data(), words.size()));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->words, byte_order_sample_max_words);
    EXPECT_EQ(sample->nonzero, byte_order_sample_max_words);
    EXPECT_EQ(sample->degenerate, 1u);
}

// Where the peak weighs a zero or underflowing magnitude, or magnitudes more
// than 150 dB apart, and no water level is on: a level to start from, first,
// whether or not anything else is warned about.
TEST(Warnings, WaterLevelSuggestedForAWideSpectrum) {
    struct Row {
        const char* what;
        RunFacts facts;
        std::string suggestion;  // the first warning; empty: no suggestion
    };
    RunFacts level_on = facts_of(0.0f, 0.0f, 0.0f, 0.0f);
    level_on.water = WaterLevel{true, 0.0f};
    RunFacts factor_zero = facts_of(2.0f, -4.0f, 3.0f, 4.0f);
    factor_zero.requested_factor = 0.0f;
    factor_zero.final_factor = 0.0f;
    const std::string zero = "the smallest magnitude is zero or too small to square";
    const Row rows[] = {
        {"zero term", facts_of(2.0f, -4.0f, 0.0f, 0.0f), zero},
        {"zero first word", facts_of(0.0f, -4.0f, 3.0f, 4.0f), zero},
        {"term whose square underflows to 0", facts_of(2.0f, -4.0f, 1e-30f, 0.0f), zero},
        {"tiny term", facts_of(2.0f, -4.0f, 1e-20f, 0.0f), "the smallest magnitude lies 412 dB below the largest"},
        {"tiny first word", facts_of(1e-40f, -4.0f, 3.0f, 4.0f),
         "the smallest magnitude lies 814 dB below the largest"},
        {"300 dB and a NaN", facts_of(1.0f, NAN, 1e-15f, 0.0f), "the smallest magnitude lies 300 dB below the largest"},
        {"300 dB, nothing else warned", facts_of(1.0f, 1.0f, 1e-15f, 0.0f),
         "the smallest magnitude lies 300 dB below the largest"},
        {"160 dB, nothing else warned", facts_of({1.0f, 1.0f, 1e-8f, 0.0f, 1.0f, 0.0f}),
         "the smallest magnitude lies 160 dB below the largest"},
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
        ASSERT_FALSE(warnings.empty());
        EXPECT_STREQ(warnings[0].cause, "water_level_suggested");
        EXPECT_EQ(warnings[0].text, row.suggestion);
        EXPECT_EQ(warnings[0].remedy_water_level_db, row.suggestion == zero ? 60.0 : 25.0);
        EXPECT_EQ(warnings[0].about, WarningAbout::input);
        EXPECT_EQ(warnings[0].count, 1u);
    }
}

// A final factor that scales the output's magnitudes below single
// precision's normal range: all of them (every word zero or subnormal), or
// the smallest. Judged on the magnitudes of the nonzero, finite reciprocals.
TEST(Warnings, OutputUnderflowWhenTheFactorScalesMagnitudesBelowTheNormalRange) {
    struct Row {
        const char* what;
        RunFacts facts;
        std::string text;  // the start of the warning; empty: none
    };
    const std::vector<float> ordinary = {2.0f, -4.0f, 3.0f, 4.0f, 1.5f, 0.0f};  // peak 2/3
    const std::string every =
        "every output word is zero or subnormal: the final factor scales the largest "
        "magnitude to ";
    const std::string smallest =
        "the smallest output magnitudes are zero or subnormal: the final factor scales "
        "the smallest to ";
    RunFacts unscaled = facts_of({1e38f, 1.0f, 3.0f, 4.0f});
    unscaled.requested_factor.reset();
    unscaled.final_factor = 1.0f;
    const Row rows[] = {
        {"factor 1", facts_of(ordinary), ""},
        {"factor 1e-30", facts_of(ordinary, 1e-30f), ""},
        {"the smallest factor", facts_of(ordinary, 1e-45f), every + "1.4e-45, "},
        {"a subnormal factor", facts_of(ordinary, 1e-40f), every + "1e-40, "},
        {"a factor that leaves the peak normal", facts_of(ordinary, 2e-38f), smallest + "6e-39, "},
        {"an unscaled first word whose reciprocal is subnormal", unscaled, smallest + "1e-38, "},
        {"a factor of 0, warned otherwise", facts_of(ordinary, 0.0f), ""},
        {"an infinite peak, warned otherwise", facts_of({2.0f, -4.0f, 0.0f, 0.0f}, 1e-45f), ""},
        {"huge terms, whose reciprocals are 0", facts_of({2.0f, -4.0f, 1e20f, 0.0f}), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<Warning> warnings = run_warnings(row.facts);
        const auto found = std::find_if(warnings.begin(), warnings.end(), [](const Warning& warning) {
            return std::string(warning.cause) == "output_underflow";
        });
        ASSERT_EQ(found != warnings.end(), !row.text.empty());
        if (row.text.empty()) continue;
        EXPECT_EQ(found->text.rfind(row.text, 0), 0u) << found->text;
        EXPECT_EQ(found->about, WarningAbout::output);
        EXPECT_EQ(found->count, 1u);
    }
}

}  // namespace
}  // namespace rodalume
