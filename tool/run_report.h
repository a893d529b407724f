// A finished run's figures as one strict JSON object (RFC 8259), for scripts
// that would otherwise parse the classic lines' six fixed decimals.
//
// Factors and the peak are written as the shortest decimal that reads back as
// the same single-precision value; NaN and infinities, which JSON has no
// literal for, as the strings "NaN", "Infinity" and "-Infinity".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rodalume_tool {

// Each warning's cause, a fixed identifier, with its count: of terms or
// words in the input, or 1 for a single fact.
using CauseCounts = std::vector<std::pair<std::string, std::uint64_t>>;

// What the water level of a run did; see water_level_note().
struct WaterLevelReport {
    double db = 0.0;     // as asked for: decibels below the largest magnitude
    float level = 0.0f;  // the magnitude that stood for it
    std::uint64_t raised_terms = 0;
    std::uint64_t raised_real_words = 0;
};

struct RunReport {
    std::string input;
    std::string output;
    std::uint64_t words = 0;
    std::optional<float> requested_factor;  // empty when none was given
    float peak = 0.0f;                      // of the reciprocal, before scaling
    float final_factor = 0.0f;              // "factor" in the object
    std::uint64_t nonfinite_words = 0;      // output words that are not finite
    CauseCounts causes;
    std::vector<std::string> warnings;  // as printed on standard error
    std::string kernel;
    unsigned threads = 0;
    double seconds = 0.0;
    std::optional<WaterLevelReport> water_level;  // empty when the run used none
    bool unscaled = false;                        // --unscaled was given
    bool strict = false;                          // --strict was given
};

// The object on one line, newline included.
std::string format_run_report(const RunReport& report);

// `bytes` as a JSON string, quotes included. Valid UTF-8 is kept as it is;
// quotes, backslashes and control characters are escaped; each byte that is
// not part of valid UTF-8 (always 0x80 to 0xFF) becomes the private-use
// character U+EF00 + byte, written "\uef80" to "\uefff". A name holding those
// characters themselves is the only one that does not read back exactly.
std::string json_string(const std::string& bytes);

// The shortest decimal that reads back as `value`, or a string for NaN and
// the infinities.
std::string json_float(float value);

}  // namespace rodalume_tool
