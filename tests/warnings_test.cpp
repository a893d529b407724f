// The warnings of a run as data: the byte-order hint, which must come for
// words read in the wrong order and never for a spectrum read in the right
// one, and counts that add the first pair to the terms.
#include "warnings.h"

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

}  // namespace
}  // namespace rodalume
