// The JSON object of --json: strings that keep any file name, numbers that
// read back as the same single-precision value, and an object that a strict
// parser accepts whatever the run's values.
#include "run_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "float_bits.h"

namespace rodalume_tool {
namespace {

using test_bits::bits_of;
using test_bits::float_of;

struct StringCase {
    const char* what;
    std::string bytes;
    std::string json;
};

TEST(JsonString, EscapesWhatJsonForbidsAndMarksBytesThatAreNotUtf8) {
    const StringCase cases[] = {
        {"plain", "out.fft", "\"out.fft\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters", std::string("\x01\t\n\x1f\x7f", 5), "\"\\u0001\\u0009\\u000a\\u001f\x7f\""},
        {"two, three and four byte UTF-8 kept", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5",
         "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\""},
        {"lone continuation byte", "a\x80z", "\"a\\uef80z\""},
        {"Latin-1 byte", "caf\xe9", "\"caf\\uefe9\""},
        {"overlong slash", "\xc0\xaf", "\"\\uefc0\\uefaf\""},
        {"overlong three-byte form", "\xe0\x80\xaf", "\"\\uefe0\\uef80\\uefaf\""},
        {"surrogate", "\xed\xa0\x80", "\"\\uefed\\uefa0\\uef80\""},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\\ueff4\\uef90\\uef80\\uef80\""},
        {"sequence cut short at the end", "x\xe2\x82", "\"x\\uefe2\\uef82\""},
        {"sequence cut short by ASCII", "\xe2\x82z", "\"\\uefe2\\uef82z\""},
        {"byte never in UTF-8", "\xff", "\"\\uefff\""},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json = json_string(c.bytes);
        EXPECT_EQ(json, c.json);
        // A strict parser must also accept each result, so a case cannot pass just by matching a
        // wrong expected string.
        EXPECT_TRUE(nlohmann::json::accept(json)) << json;
    }
}

TEST(JsonFloat, ShortestDecimalThatReadsBackToTheSameBits) {
    std::vector<float> values = {0.0f,    -0.0f,   1.0f,     0.1f,         2.5e-7f,     1e-9f,
                                 FLT_MIN, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, 16777216.0f, 26832.564f};
    // A fixed seed gives the same 20000 bit patterns on every run, so a failure can be repeated.
    std::mt19937 random(2024);
    for (int k = 0; k < 20000; ++k) {
        // Random 32-bit patterns read as floats reach subnormals, extremes and every exponent.
        // Infinities and NaNs are left out because json_float writes them as strings.
        const float value = float_of(static_cast<std::uint32_t>(random()));
        if (std::isfinite(value)) values.push_back(value);
    }
    for (const float value : values) {
        const std::string text = json_float(value);
        // Comparing bits rather than floats tells 0 from -0 and catches a text that reads back one
        // unit off.
        EXPECT_EQ(bits_of(std::strtof(text.c_str(), nullptr)), bits_of(value)) << text;
        // As a JSON number, without a string's quotes.
        EXPECT_TRUE(nlohmann::json::parse(text).is_number()) << text;
    }
    // 0.1f is not exactly 0.1, yet "0.1" reads back to the same float, so the shortest text is
    // expected rather than a longer exact one.
    EXPECT_EQ(json_float(0.1f), "0.1");
    // NaN of either sign gives the same quoted string, while the infinities keep their sign.
    EXPECT_EQ(json_float(NAN), "\"NaN\"");
    EXPECT_EQ(json_float(-NAN), "\"NaN\"");
    EXPECT_EQ(json_float(INFINITY), "\"Infinity\"");
    EXPECT_EQ(json_float(-INFINITY), "\"-Infinity\"");
}

TEST(RunReport, StrictJsonWithEveryField) {
    RunReport report;
    // 0xff is not UTF-8, so the input field below holds U+EFFF, which the parser decodes to the
    // bytes ee bf bf.
    report.input = "in\xff.fft";
    report.output = "o\"ut\n";
    // 2^40 needs more than 32 bits, so any narrowing on the way out would show.
    report.words = std::uint64_t{1} << 40;
    report.peak = INFINITY;
    report.final_factor = NAN;
    report.nonfinite_words = 5;
    report.causes = {{"zero_terms", 2}, {"nan_words", 3}};
    report.warnings = {"rodalume: o\"ut\n: warning: 5 output words are not finite"};
    report.kernel = "scalar";
    report.threads = 3;
    report.seconds = 1.25;
    report.water_level = WaterLevelReport{20.5, 0.1f, std::uint64_t{1} << 33, 2};
    report.unscaled = true;
    const std::string text = format_run_report(report);
    // There must be exactly one newline, at the end, so the newline inside output has to be
    // escaped.
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    const nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_EQ(json["input"], "in\xee\xbf\xbf.fft");
    EXPECT_EQ(json["output"], report.output);
    EXPECT_EQ(json["words"], report.words);
    // requested_factor is left unset here, and the report writes null for it.
    EXPECT_TRUE(json["requested_factor"].is_null());
    EXPECT_EQ(json["peak"], "Infinity");
    EXPECT_EQ(json["factor"], "NaN");
    EXPECT_EQ(json["nonfinite_words"], 5);
    EXPECT_EQ(json["causes"], (nlohmann::json{{"zero_terms", 2}, {"nan_words", 3}}));
    EXPECT_EQ(json["warnings"], nlohmann::json(report.warnings));
    EXPECT_EQ(json["kernel"], "scalar");
    EXPECT_EQ(json["threads"], 3);
    EXPECT_EQ(json["seconds"], 1.25);
    EXPECT_EQ(json["water_level"],
              (nlohmann::json{
                  {"db", 20.5}, {"level", 0.1}, {"raised_terms", std::uint64_t{1} << 33}, {"raised_real_words", 2}}))
        << "the level as the shortest decimal of its single-precision value";
    EXPECT_EQ(json["unscaled"], true);
    EXPECT_EQ(json["strict"], false);

    // The second report flips each optional part: the factor is set, the lists are emptied, the
    // water level is removed and the flags are swapped.
    report.requested_factor = -2.0f;
    report.causes.clear();
    report.warnings.clear();
    report.water_level.reset();
    report.unscaled = false;
    report.strict = true;
    const nlohmann::json second = nlohmann::json::parse(format_run_report(report));
    EXPECT_TRUE(second["water_level"].is_null());
    EXPECT_EQ(second["unscaled"], false);
    EXPECT_EQ(second["strict"], true);
    EXPECT_EQ(second["requested_factor"], -2.0);
    // Empty causes and warnings still come out as an empty object and an empty array, not null and
    // not missing.
    EXPECT_TRUE(second["causes"].is_object() && second["causes"].empty());
    EXPECT_TRUE(second["warnings"].is_array() && second["warnings"].empty());
}

}  // namespace
}  // namespace rodalume_tool
