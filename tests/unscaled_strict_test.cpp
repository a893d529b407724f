// --unscaled and --strict through the tool: the plain reciprocal with the
// factor 1 in the classic lines, and status 3 with nothing replaced when a
// warning speaks against the output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rodalume.h"
#include "tool_runner.h"

namespace rodalume_test {
namespace {

// With no factor given, plain earns no warning that strict refuses (the clean case expects status
// 0). zero_term differs only in words 2 and 3, which are zero, and the nonfinite_output case
// expects that to make two output words not finite.
const std::vector<float> plain = {2.0f, 4.0f, 1.0f, 1.0f, 3.0f, -3.0f};
const std::vector<float> zero_term = {2.0f, 4.0f, 0.0f, 0.0f, 3.0f, -3.0f};

// %f prints six decimals, so a peak of 0.5 and a factor of 1 give "1.000000 0.500000\nNorm =
// 1.000000\n".
std::string classic_lines(float peak, float factor) {
    char text[128];
    std::snprintf(text, sizeof text, "%f %f\nNorm = %f\n", 1.0, static_cast<double>(peak), static_cast<double>(factor));
    return text;
}

TEST(Unscaled, WritesThePlainReciprocalAndPrintsTheFactorOne) {
    ScratchDir dir;
    dir.write_words("in.fft", plain);
    rodalume_options options;
    rodalume_options_init(&options);
    options.unscaled = 1;
    std::vector<float> expected(plain.size());
    rodalume_summary summary;
    // The library's own result with unscaled set is the expected file content, which is later
    // compared with out.fft bit for bit.
    ASSERT_EQ(rodalume_invert(plain.data(), expected.data(), plain.size(), &options, &summary), RODALUME_OK);
    ASSERT_EQ(summary.factor, 1.0f);

    // The names are relative, so they resolve inside the scratch directory.
    const RunResult result = dir.run({"--unscaled", "in.fft", "out.fft"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, classic_lines(summary.peak, 1.0f));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(first_difference(expected, dir.read_words("out.fft")), "");
}

TEST(Unscaled, WithAFactorIsAUsageError) {
    ScratchDir dir;
    dir.write_words("in.fft", plain);
    const RunResult result = dir.run({"--unscaled", "in.fft", "out.fft", "2"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("--unscaled and a factor ('2') cannot be combined"), std::string::npos) << result.err;
    // The refused run left neither out.fft nor any temporary file behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.fft"});
}

struct StrictCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<float> input;
    int status;
    // Each part only has to appear somewhere in standard error.
    std::vector<std::string> err;  // parts standard error holds
    // Raw bytes appended after the words; "x" adds one byte, so the file's length is no longer a
    // multiple of 4.
    std::string tail = "";         // bytes after the input's words
};

class Strict : public testing::TestWithParam<StrictCase> {};

TEST_P(Strict, FailsOnlyOnWarningsAboutTheOutputAndThenReplacesNothing) {
    const StrictCase& c = GetParam();
    ScratchDir dir;
    dir.write_bytes("in.fft", words_to_bytes(c.input) + c.tail);
    // Filling out.fft with "old" first means a refused run shows as unchanged content.
    dir.write_bytes("out.fft", "old");
    std::vector<std::string> arguments = c.arguments;
    // --strict is prepended here, so the case's own arguments, without it, serve the loose run.
    arguments.insert(arguments.begin(), "--strict");
    const RunResult result = dir.run(arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    for (const std::string& part : c.err) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
    if (c.status == 0) {
        // As without --strict.
        const RunResult loose = dir.run(c.arguments);
        EXPECT_EQ(result.out, loose.out);
        EXPECT_EQ(result.err, loose.err);
    } else {
        EXPECT_EQ(dir.read_bytes("out.fft"), "old");
    }
    // In every branch only the two named files remain, so no temporary file was left.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Strict,
    testing::Values(
        StrictCase{"clean", {"in.fft", "out.fft"}, plain, 0, {}},
        StrictCase{"input_warning_only", {"in.fft", "out.fft"}, plain, 0, {"trailing partial word"}, "x"},
        StrictCase{"nonfinite_output",
                   {"in.fft", "out.fft"},
                   zero_term,
                   3,
                   {"rodalume: out.fft: warning: 2 output words are not finite",
                    "rodalume: out.fft: not replaced, as strict asks: 3 warnings say the output is unusable"}},
        StrictCase{"zero_factor",
                   {"in.fft", "out.fft", "0"},
                   plain,
                   3,
                   {"the factor given is 0", "2 warnings say the output is unusable"}},
        StrictCase{"json", {"--json", "in.fft", "out.fft", "0"}, plain, 3, {"the factor given is 0"}},
        // A factor so small that every word underflows to zero or a subnormal.
        StrictCase{"output_underflow",
                   {"in.fft", "out.fft", "1e-45"},
                   plain,
                   3,
                   {"rodalume: out.fft: warning: every output word is zero or subnormal: the final factor scales the "
                    "largest magnitude to 1.4e-45",
                    "rodalume: out.fft: not replaced, as strict asks: 1 warning says the output is unusable"}}),
    [](const testing::TestParamInfo<StrictCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rodalume_test
