// The library's C interface: rodalume_invert() against the tool's own output
// file and --json, the pieces against rodalume_invert(), and every argument
// error.
#include "rodalume.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstring>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "arithmetic/reciprocal.h"
#include "arithmetic/spectrum_steps.h"
#include "files/spectrum_file.h"
#include "runs/spectrum_passes.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using rodalume_test::bits_of;
using rodalume_test::float_of;
using rodalume_test::RunResult;
using rodalume_test::ScratchDir;

// Where two spectra first differ, bit for bit, NaN payloads included; empty
// when they do not.
std::string first_bit_difference(const std::vector<float>& expected, const float* actual) {
    // Walks only as many words as `expected` holds, so `actual` must point at least that far.
    // Comparing bit patterns rather than values makes -0.0f (0x80000000) differ from 0.0f, and two
    // NaNs with different payloads differ, where `==` would call the zeros equal and every NaN
    // unequal.
    for (std::size_t k = 0; k < expected.size(); ++k) {
        if (bits_of(expected[k]) != bits_of(actual[k])) {
            // The longest message, with a 20-digit index and two 8-digit words, needs well under
            // 96 bytes, so snprintf never cuts it short.
            char text[96];
            std::snprintf(text, sizeof text, "word %zu: expected %08x, got %08x", k, bits_of(expected[k]),
                          bits_of(actual[k]));
            return text;
        }
    }
    // The empty string is the "no difference" answer: callers compare against "", and on a
    // mismatch gtest prints the message naming the first differing word and both patterns.
    return "";
}

// Random words over several chunks, so that threads share the work, with the
// words of `specials` spread among them.
std::vector<float> spectrum_with(std::size_t words, const std::vector<float>& specials, unsigned seed) {
    // A fixed seed per spectrum gives the same words on every run, so the tool and the library
    // read identical input and any failure repeats.
    std::mt19937 random(seed);
    // Ordinary values lie in [-4, 4), so before any special word is placed they are finite and
    // nonzero with probability one.
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    std::vector<float> spectrum(words);
    for (float& word : spectrum) word = value(random);
    // `words - 1` would wrap if `words` were 0; every caller passes at least 2000 words. Any place
    // may be drawn, the first pair at words 0 and 1 included.
    std::uniform_int_distribution<std::size_t> place(0, words - 1);
    // Two specials can land on the same place, and the later one then overwrites the earlier, so
    // not every special need survive.
    for (float special : specials) spectrum[place(random)] = special;
    return spectrum;
}

// Two whole chunks plus 1236 more words, an even count, so the last chunk is partial and the work
// splits among more than one thread.
const std::size_t several_chunks = 2 * rodalume::chunk_words + 1236;

// A named input: the name goes into SCOPED_TRACE so a failure says which spectrum it came from.
struct Spectrum {
    const char* name;
    std::vector<float> words;
};

// NaNs with payloads, quiet and signalling, of both signs; infinities;
// zeros; words too small and too large for single-precision squares.
const std::vector<float> special_words = {float_of(0x7fc12345u),
                                          float_of(0xffc00001u),
                                          float_of(0x7f800001u),
                                          float_of(0xff812345u),
                                          INFINITY,
                                          -INFINITY,
                                          0.0f,
                                          -0.0f,
                                          0.0f,
                                          0.0f,
                                          1e-30f,
                                          -1e-25f,
                                          1e-41f,
                                          3e25f,
                                          -1e30f,
                                          1e-38f};

// Every spectrum holds an even number of words, the first pair and then complex terms, as
// rodalume_invert requires.
std::vector<Spectrum> spectra() {
    std::vector<Spectrum> table;
    table.push_back({"ordinary", spectrum_with(several_chunks, {}, 1)});
    table.push_back({"special", spectrum_with(several_chunks, special_words, 2)});
    // A quiet NaN with its own payload in word 0 and a zero in word 1: the first pair is handled
    // apart from the terms, so its NaN and zero cases need their own spectrum.
    std::vector<float> nan_first = spectrum_with(several_chunks, {}, 3);
    nan_first[0] = float_of(0x7fc00badu);
    nan_first[1] = 0.0f;
    table.push_back({"nan_first_pair", nan_first});
    // Only 2000 words, fewer than the long spectra. Word 0 gets -0.0f and word 1 the subnormal
    // 1e-40f, and two zeros are scattered among the terms.
    std::vector<float> zero_first = spectrum_with(2000, {0.0f, 0.0f}, 4);
    zero_first[0] = -0.0f;
    zero_first[1] = 1e-40f;
    table.push_back({"zero_first_pair", zero_first});
    // Two words and no complex term, so the term count `(size - 2) / 2` is 0.
    table.push_back({"first_pair_alone", {0.25f, -8.0f}});
    // One complex term, 0 - 0i, after a first pair whose second word has an all-ones exponent, a
    // nonzero payload and the quiet bit clear, which makes it a signalling NaN.
    table.push_back({"one_term", {3.0f, float_of(0x7f800123u), 0.0f, -0.0f}});
    // Ordinary words in the other byte order, over several chunks and four
    // words alone: the byte-order hint, first.
    std::vector<float> swapped = spectrum_with(several_chunks, {}, 5);
    // The pair 2, -4 is put first so that word 0 is a known value. After the swap the library must
    // tell from the words alone that they are in the other order.
    swapped.insert(swapped.begin(), {2.0f, -4.0f});
    // Reversing the bytes of each word turns ordinary floats into the values a machine of the
    // other byte order would read.
    rodalume::swap_word_bytes(swapped.data(), swapped.size());
    table.push_back({"byte_swapped", swapped});
    // Four words, the first pair and one term, so the byte-order guess has almost nothing to
    // sample.
    std::vector<float> four = {2.0f, -4.0f, 3.0f, 4.0f};
    rodalume::swap_word_bytes(four.data(), four.size());
    table.push_back({"byte_swapped_four_words", four});
    // 160 dB between the magnitudes and nothing else: a water level to try.
    table.push_back({"wide_span", {1.0f, 1.0f, 1e-8f, 0.0f, 1.0f, 0.0f}});
    // A new table is built on every call, so a test may change its own copy without touching
    // another's.
    return table;
}

// The name becomes the gtest parameter name, so it may hold only letters, digits and underscores.
struct Options {
    const char* name;
    rodalume_options options;
};

// Starting from rodalume_options_init keeps the defaults for threads, byte order and the reserved
// words, so each set differs from the defaults only in what it names.
Options options_named(const char* name, float factor, int unscaled, std::optional<double> water_level_db) {
    Options made{name, {}};
    rodalume_options_init(&made.options);
    made.options.factor = factor;
    made.options.unscaled = unscaled;
    // The flag is set only when a level is given, so a level of 0 dB still turns the water level
    // on.
    made.options.water_level = water_level_db.has_value();
    // With no level, the dB value is left at 0 beside a cleared flag.
    made.options.water_level_db = water_level_db.value_or(0.0);
    return made;
}

// The sets cover a negative factor with a level, 0 dB, a zero factor, a factor near the float
// maximum (about 3.4e38) and the unscaled mode with and without a level.
const std::vector<Options> option_sets = {
    options_named("defaults", 1.0f, 0, std::nullopt),
    options_named("factor", 2.5f, 0, std::nullopt),
    options_named("negative_factor_water_level", -3.0f, 0, 20.0),
    options_named("water_level_0_dB", 1.0f, 0, 0.0),
    options_named("zero_factor", 0.0f, 0, std::nullopt),
    options_named("huge_factor", 3e38f, 0, 60.0),
    options_named("unscaled", 1.0f, 1, std::nullopt),
    options_named("unscaled_water_level", 1.0f, 1, 40.0),
};

// What the tool writes and says for a spectrum under the scaled options.
struct ToolRun {
    // The words the tool wrote to out.fft.
    std::vector<float> words;
    // The tool's standard output parsed as JSON: the run passes --json.
    json report;
    std::string water_level_note;  // the line on standard error, without "rodalume: note: "
};

// %.9g keeps 9 significant digits, enough to read any float back unchanged: 2.5f prints as "2.5"
// and -3.0f as "-3".
std::string factor_argument(float factor) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(factor));
    return text;
}

ToolRun run_tool(const ScratchDir& dir, const std::vector<float>& words, const rodalume_options& options) {
    dir.write_words("in.fft", words);
    // The tool always runs on 3 threads, while the library runs on 1, 2 and 7, so matching bits
    // show the result does not depend on how the chunks are shared.
    std::vector<std::string> arguments = {"--json", "--threads=3"};
    // The water level goes on the command line only when set. The option sets use whole dB values,
    // which print exactly.
    if (options.water_level) arguments.push_back("--water-level=" + factor_argument(options.water_level_db));
    // "--" ends the options, so a negative factor such as "-3" is read as the factor and not as an
    // unknown option.
    arguments.insert(arguments.end(), {"--", "in.fft", "out.fft", factor_argument(options.factor)});
    const RunResult result = dir.run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    // json::parse throws if the standard output is not JSON, which fails the test with the text it
    // could not parse.
    ToolRun run{dir.read_words("out.fft"), json::parse(result.out), ""};
    const std::string note = "rodalume: note: ";
    // Only the first note on standard error is kept; a run without one leaves the field empty.
    const std::size_t at = result.err.find(note);
    if (at != std::string::npos) {
        // The length runs to the next newline. If the note is the last line and has none, find
        // gives npos, the length becomes huge and substr takes the rest of the text.
        run.water_level_note = result.err.substr(at + note.size(), result.err.find('\n', at) - at - note.size());
    }
    // The tool always runs scaled, so for unscaled options the test needs the reference built just
    // below.
    return run;
}

// The unscaled words: the scalar code's reciprocal, multiplied by exactly 1.
std::vector<float> unscaled_reference(const std::vector<float>& words, const rodalume_options& options) {
    // The reference uses the library's own scalar pieces (scan, water level, reciprocal) in the
    // order a whole run takes them.
    rodalume::TermsScan scan;
    // The terms are the complex pairs after the first two words: 6 words give (6 - 2) / 2 = 2
    // terms.
    const std::size_t terms = (words.size() - 2) / 2;
    // The scan covers only the terms. The first pair goes to water_level_for on its own, as words
    // 0 and 1.
    rodalume::scan_terms(words.data() + 2, terms, scan);
    // Without a water level, a default-built WaterLevel stands in, so the same reciprocal calls
    // serve both cases.
    const rodalume::WaterLevel water = options.water_level
                                           ? rodalume::water_level_for(options.water_level_db, words[0], words[1], scan)
                                           : rodalume::WaterLevel{};
    std::vector<float> out(words.size());
    // Multiplying by 1 changes no number, but IEEE arithmetic quiets a signalling NaN, so the
    // first pair goes through one multiplication as the terms go through the factor in reciprocal.
    out[0] = rodalume::reciprocal_real(words[0], water) * 1.0f;
    out[1] = rodalume::reciprocal_real(words[1], water) * 1.0f;
    // A factor of 1.0f gives the unscaled words; input and output start two words in, past the
    // first pair.
    rodalume::reciprocal(words.data() + 2, out.data() + 2, terms, 1.0f, water);
    return out;
}

float json_float(const json& value) {
    // The parser reads "-0" as the signed integer 0, and "0" as unsigned.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() == 0) return -0.0f;
    // The tool writes non-finite words as the strings "NaN", "Infinity" and "-Infinity", which
    // get<double> would refuse.
    if (value == "NaN") return NAN;
    if (value == "Infinity") return INFINITY;
    if (value == "-Infinity") return -INFINITY;
    // Any other number is read as a double and rounded to float; the tool prints enough digits
    // that this rounding gives back the float it held.
    return static_cast<float>(value.get<double>());
}

// A warning's line as the tool prints it, but for the byte-order hint's
// remedy, which in memory is not the tool's option.
std::string line_but_remedy(const std::string& line) {
    // The phrases are tried in order and the first one found wins; the cut keeps the phrase
    // itself, so ".. too small to square, do X" becomes ".. too small to square".
    for (const std::string fact :
         {"would not be in the other byte order", "too small to square", " dB below the largest"}) {
        const std::size_t at = line.find(fact);
        if (at != std::string::npos) return line.substr(0, at + fact.size());
    }
    // A line with none of these phrases is compared whole.
    return line;
}

// The summary says what the tool's --json and standard error say, in the
// same order.
void expect_summary_like_tool(const rodalume_summary& summary, const ToolRun& tool, bool unscaled) {
    // The report holds peak, factor, nonfinite_words, causes, warnings and kernel as the tool
    // printed them for the scaled run.
    const json& report = tool.report;
    // Both sides go through the same test_bits::uniform_bits_of before comparing, so a value read
    // back from JSON and one from memory meet on equal terms.
    EXPECT_EQ(test_bits::uniform_bits_of(summary.peak), test_bits::uniform_bits_of(json_float(report["peak"])));
    if (unscaled) {
        // The tool ran scaled and its factor is not the unscaled one, so only the library's factor
        // of exactly 1 is checked.
        EXPECT_EQ(bits_of(summary.factor), bits_of(1.0f));
    } else {
        EXPECT_EQ(test_bits::uniform_bits_of(summary.factor), test_bits::uniform_bits_of(json_float(report["factor"])));
        // Unscaled words differ from the tool's, so their non-finite count is checked against the
        // reference in the caller, not here.
        EXPECT_EQ(summary.nonfinite_words, report["nonfinite_words"].get<std::uint64_t>());
    }
    std::vector<std::pair<std::string, std::uint64_t>> tool_causes, library_causes;
    std::vector<std::string> tool_lines, library_lines;
    // items() walks the parsed object, which nlohmann::json keeps as a sorted map, so the tool's
    // causes come out in name order, not the order printed.
    for (const auto& [cause, count] : report["causes"].items()) {
        tool_causes.emplace_back(cause, count.get<std::uint64_t>());
    }
    for (const json& line : report["warnings"]) tool_lines.push_back(line_but_remedy(line));
    for (unsigned k = 0; k < summary.warning_count; ++k) {
        const rodalume_warning& warning = summary.warnings[k];
        library_causes.emplace_back(warning.cause, warning.count);
        // The library gives only the warning's text; the line is rebuilt with the prefix and file
        // name the tool prints, in.fft for input and out.fft for output, as run_tool names them.
        const std::string line = std::string("rodalume: ") +
                                 (warning.about == RODALUME_ABOUT_INPUT ? "in.fft" : "out.fft") +
                                 ": warning: " + warning.text;
        // The remedy is the tool's to word; words in memory are native.
        if (warning.code == RODALUME_CAUSE_BYTE_ORDER) {
            // Words in memory count as native, so the remedy is the other order: a little-endian
            // machine must be told big, and the reverse.
            EXPECT_EQ(warning.remedy_byte_order,
                      __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? RODALUME_BYTE_ORDER_BIG : RODALUME_BYTE_ORDER_LITTLE);
        }
        library_lines.push_back(line_but_remedy(line));
    }
    // An unscaled library run can warn about other words than the scaled tool run, so causes and
    // lines are compared only when both ran scaled.
    if (!unscaled) {
        // The parsed object holds its causes in name order; the lines keep
        // the order printed.
        std::sort(library_causes.begin(), library_causes.end());
        EXPECT_EQ(library_causes, tool_causes);
        EXPECT_EQ(library_lines, tool_lines);
    }
    // The water-level note comes from the input and the level, not the factor, so it is compared
    // even for unscaled runs.
    EXPECT_EQ(summary.water_level_note, tool.water_level_note);
    // The kernel name must match, showing the library and the tool picked the same code path on
    // this machine.
    EXPECT_EQ(summary.kernel, report["kernel"].get<std::string>());
}

class InvertLikeTool : public testing::TestWithParam<Options> {};

// For each spectrum the tool runs once, with the option set forced to scaled, and its words become
// the expected bits unless the set is unscaled.
TEST_P(InvertLikeTool, SameBitsAndSummaryInPlaceOrNotOnAnyThreads) {
    const rodalume_options& base = GetParam().options;
    const ScratchDir dir;
    for (const Spectrum& spectrum : spectra()) {
        SCOPED_TRACE(spectrum.name);
        rodalume_options scaled = base;
        scaled.unscaled = 0;
        // The tool run is shared by all six library runs below; its report also checks every
        // summary.
        const ToolRun tool = run_tool(dir, spectrum.words, scaled);
        // The tool cannot run unscaled, so an unscaled set takes the scalar reference as its
        // expected words.
        const std::vector<float> expected = base.unscaled ? unscaled_reference(spectrum.words, base) : tool.words;
        for (unsigned threads : {1u, 2u, 7u}) {
            for (bool in_place : {false, true}) {
                SCOPED_TRACE("threads " + std::to_string(threads) + (in_place ? ", in place" : ""));
                rodalume_options options = base;
                options.threads = threads;
                std::vector<float> in = spectrum.words;
                // Filled with 7.0f so that a word the library forgets to write shows as a
                // difference, unless 7.0f was also the right answer there.
                std::vector<float> separate(in.size(), 7.0f);
                // In place, input and output are the same buffer; the library must give the same
                // bits as with separate ones.
                float* out = in_place ? in.data() : separate.data();
                rodalume_summary summary;
                ASSERT_EQ(rodalume_invert(in.data(), out, in.size(), &options, &summary), RODALUME_OK)
                    << rodalume_last_error();
                EXPECT_EQ(first_bit_difference(expected, out), "");
                if (!in_place) {
                    // With separate buffers the library must leave its input word for word as it
                    // was.
                    EXPECT_EQ(first_bit_difference(spectrum.words, in.data()), "") << "input changed";
                }
                expect_summary_like_tool(summary, tool, base.unscaled);
                // The chunk count rounds up: 2 * chunk_words + 1236 words take 3 chunks when
                // chunk_words is above 1236, and the two-word spectrum takes 1.
                const std::uint64_t chunks = (in.size() + rodalume::chunk_words - 1) / rodalume::chunk_words;
                // The library starts no more threads than chunks, so 7 threads over a one-chunk
                // spectrum report 1.
                EXPECT_EQ(summary.threads, std::min<std::uint64_t>(threads, chunks));
                std::uint64_t nonfinite = 0;
                // Non-finite words are counted from the expected output, so for unscaled sets this
                // is the reference's count, which the tool's report cannot give.
                for (float word : expected) nonfinite += !std::isfinite(word);
                EXPECT_EQ(summary.nonfinite_words, nonfinite);
            }
        }
    }
}

// Each instance is named by its option set, such as
// Options/InvertLikeTool.SameBits.../huge_factor.
INSTANTIATE_TEST_SUITE_P(Options, InvertLikeTool, testing::ValuesIn(option_sets),
                         [](const testing::TestParamInfo<Options>& info) { return std::string(info.param.name); });

TEST(Invert, UnscaledIsTheScaledRunBeforeScaling) {
    // Scaled by a factor that makes the final factor exactly 1, the tool's
    // run is the unscaled one: the peak is a power of two here.
    const std::vector<float> words = {0.5f, 4.0f, 2.0f, 0.0f, 0.0f, 8.0f, 16.0f, -16.0f};
    rodalume_options unscaled;
    rodalume_options_init(&unscaled);
    unscaled.unscaled = 1;
    std::vector<float> out(words.size());
    rodalume_summary summary;
    // The unscaled run reports a factor of exactly 1 whatever the peak is.
    ASSERT_EQ(rodalume_invert(words.data(), out.data(), words.size(), &unscaled, &summary), RODALUME_OK);
    EXPECT_EQ(summary.factor, 1.0f);
    EXPECT_EQ(summary.peak, 2.0f);
    const ScratchDir dir;
    rodalume_options scaled;
    rodalume_options_init(&scaled);
    scaled.factor = 2.0f;
    // The scaled tool run with factor 2 must give the unscaled words bit for bit, since its final
    // factor is exactly 1.
    EXPECT_EQ(first_bit_difference(run_tool(dir, words, scaled).words, out.data()), "");
}

// Floats are compared by bits, so a NaN peak or a -0 factor must match exactly; strings are
// compared by content, not by pointer.
void expect_same_summary(const rodalume_summary& a, const rodalume_summary& b) {
    EXPECT_EQ(bits_of(a.peak), bits_of(b.peak));
    EXPECT_EQ(bits_of(a.factor), bits_of(b.factor));
    EXPECT_EQ(a.water_level, b.water_level);
    EXPECT_EQ(a.water_level_db, b.water_level_db);
    EXPECT_EQ(bits_of(a.water_level_value), bits_of(b.water_level_value));
    EXPECT_EQ(a.raised_terms, b.raised_terms);
    EXPECT_EQ(a.raised_real_words, b.raised_real_words);
    EXPECT_STREQ(a.water_level_note, b.water_level_note);
    EXPECT_EQ(a.nonfinite_words, b.nonfinite_words);
    // ASSERT rather than EXPECT: with unequal counts the loop below would read past the shorter
    // list.
    ASSERT_EQ(a.warning_count, b.warning_count);
    for (unsigned k = 0; k < a.warning_count; ++k) {
        EXPECT_STREQ(a.warnings[k].cause, b.warnings[k].cause);
        EXPECT_EQ(a.warnings[k].count, b.warnings[k].count);
        EXPECT_EQ(a.warnings[k].about, b.warnings[k].about);
        EXPECT_STREQ(a.warnings[k].text, b.warnings[k].text);
    }
    EXPECT_STREQ(a.kernel, b.kernel);
    EXPECT_EQ(a.threads, b.threads);
}

// Removes the first warning when it is a hint of what to do first.
void drop_first_hint(rodalume_summary& summary) {
    // An empty list has nothing to drop.
    if (summary.warning_count == 0) return;
    const std::string cause = summary.warnings[0].cause;
    // Only these two causes count as hints of what to do first; any other first warning stays.
    if (cause != "byte_order" && cause != "water_level_suggested") return;
    // The later warnings move down one place and the count shrinks by one, so the array keeps its
    // order.
    std::copy(summary.warnings + 1, summary.warnings + summary.warning_count, summary.warnings);
    --summary.warning_count;
}

// The pieces of one spectrum: word offsets, even, from 0 to the end.
std::vector<std::uint64_t> random_cuts(std::uint64_t words, unsigned pieces, std::mt19937& random) {
    // Half-offsets are drawn so that each cut, doubled, is even and no piece splits a complex
    // term.
    std::uniform_int_distribution<std::uint64_t> place(0, words / 2);
    std::vector<std::uint64_t> cuts = {0, words};
    // Cuts may repeat: 6 words in 3 pieces might give cuts {0, 2, 2, 6}, an empty piece between
    // the two 2s.
    for (unsigned k = 1; k < pieces; ++k) cuts.push_back(2 * place(random));
    // After sorting, cuts[k] to cuts[k + 1] is piece k, and the pieces cover the spectrum once.
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// Data as it travels between processes: bytes, copied.
template <class Data>
Data through_bytes(const Data& data) {
    std::vector<unsigned char> bytes(sizeof data);
    std::memcpy(bytes.data(), &data, sizeof data);
    Data copy;
    std::memcpy(&copy, bytes.data(), sizeof copy);
    return copy;
}

TEST(Pieces, RandomSplitsInRandomOrderGiveInvertsBitsAndSummary) {
    // One generator drives all spectra and option sets, so the cuts and orders differ between
    // cases but repeat between runs.
    std::mt19937 random(15);
    for (const Spectrum& spectrum : spectra()) {
        for (const Options& set : option_sets) {
            SCOPED_TRACE(std::string(spectrum.name) + ", " + set.name);
            const std::vector<float>& words = spectrum.words;
            std::vector<float> whole(words.size());
            rodalume_summary expected;
            // The whole-spectrum rodalume_invert gives the bits and summary every piecewise route
            // must match.
            ASSERT_EQ(rodalume_invert(words.data(), whole.data(), words.size(), &set.options, &expected), RODALUME_OK);

            // Pieces of any size, empty ones among them.
            const std::vector<std::uint64_t> cuts = random_cuts(words.size(), 1 + random() % 9, random);
            std::vector<std::size_t> order(cuts.size() - 1);
            std::iota(order.begin(), order.end(), 0);
            // Pieces are scanned in a shuffled order, so merging must not depend on offset order.
            std::shuffle(order.begin(), order.end(), random);
            std::vector<rodalume_scan> scans;
            for (std::size_t piece : order) {
                rodalume_scan scan;
                ASSERT_EQ(
                    rodalume_scan_words(words.data() + cuts[piece], cuts[piece + 1] - cuts[piece], cuts[piece], &scan),
                    RODALUME_OK)
                    << rodalume_last_error();
                scans.push_back(through_bytes(scan));
            }
            // Merged as a tree, pairs of neighbours in the shuffled order.
            while (scans.size() > 1) {
                std::vector<rodalume_scan> merged;
                for (std::size_t k = 0; k + 1 < scans.size(); k += 2) {
                    // The merge adds `part` into its first argument, so scans[k] holds the pair's
                    // result and is carried on; 5 scans go to 3, then 2, then 1.
                    ASSERT_EQ(rodalume_merge_scans(&scans[k], &scans[k + 1]), RODALUME_OK);
                    merged.push_back(scans[k]);
                }
                // With an odd count the last scan moves up unmerged to the next round.
                if (scans.size() % 2) merged.push_back(scans.back());
                scans = merged;
            }
            rodalume_plan plan;
            // The plan is made only from the merged scan and the options; no word is read again.
            ASSERT_EQ(rodalume_plan_spectrum(&scans[0], &set.options, &plan), RODALUME_OK) << rodalume_last_error();
            plan = through_bytes(plan);
            float peak, factor;
            // Only peak and factor are asked for; the null pointers skip the other two figures.
            ASSERT_EQ(rodalume_plan_figures(&plan, nullptr, nullptr, &peak, &factor), RODALUME_OK);
            EXPECT_EQ(bits_of(peak), bits_of(expected.peak));
            EXPECT_EQ(bits_of(factor), bits_of(expected.factor));

            // The pieces are applied in a new random order, independent of the order they were
            // scanned in.
            std::shuffle(order.begin(), order.end(), random);
            std::vector<float> in_place = words;
            std::vector<float> apart(words.size(), 7.0f);
            rodalume_counts counts, apart_counts;
            // Each piece is applied twice: in place in `in_place`, and from the untouched input
            // into `apart`.
            for (std::size_t n = 0; n < order.size(); ++n) {
                const std::size_t piece = order[n];
                const std::uint64_t offset = cuts[piece], size = cuts[piece + 1] - cuts[piece];
                rodalume_counts part;
                ASSERT_EQ(
                    rodalume_apply(&plan, in_place.data() + offset, in_place.data() + offset, size, offset, &part),
                    RODALUME_OK)
                    << rodalume_last_error();
                if (n == 0) {
                    // rodalume_counts has no empty starting value here, so the first piece's
                    // counts start the running total and the later ones merge into it.
                    counts = part;
                } else {
                    ASSERT_EQ(rodalume_merge_counts(&counts, &part), RODALUME_OK);
                }
                ASSERT_EQ(rodalume_apply(&plan, words.data() + offset, apart.data() + offset, size, offset, &part),
                          RODALUME_OK);
                if (n == 0) {
                    apart_counts = part;
                } else {
                    ASSERT_EQ(rodalume_merge_counts(&apart_counts, &part), RODALUME_OK);
                }
            }
            EXPECT_EQ(first_bit_difference(whole, in_place.data()), "");
            EXPECT_EQ(first_bit_difference(whole, apart.data()), "");
            // Both routes saw the same pieces in the same order, so their counts must be equal
            // down to the byte.
            EXPECT_EQ(std::memcmp(&counts, &apart_counts, sizeof counts), 0);

            rodalume_summary summary;
            // Summarizing needs the merged scan, the plan and the merged counts together, so it
            // can check that all three describe the same spectrum.
            ASSERT_EQ(rodalume_summarize(&scans[0], &plan, &counts, &summary), RODALUME_OK) << rodalume_last_error();
            // The pieces ran on no threads of the library's own, so the summary reports 0; the
            // whole run's count is copied in so the full comparison can follow.
            EXPECT_EQ(summary.threads, 0u);
            summary.threads = expected.threads;
            // The pieces have no words left to sample for the byte-order
            // hint: where rodalume_invert() gives it, they give the hint the
            // words earn as read, and the same causes after it.
            if (expected.warning_count != 0 && expected.warnings[0].cause == std::string("byte_order")) {
                EXPECT_FALSE(summary.warning_count != 0 && summary.warnings[0].cause == std::string("byte_order"));
                drop_first_hint(expected);
                drop_first_hint(summary);
            }
            expect_same_summary(summary, expected);
        }
    }
}

// Runs of a spectrum: `copies` runs of `words` words at `offset`.
struct Runs {
    // `copies` runs of the same `words` words at `offset`, which the tests cover or merge
    // repeatedly without memory for any word.
    std::uint64_t offset, words, copies;
};

// A piece size beyond any 32-bit count.
constexpr std::uint64_t two_to_32 = std::uint64_t{1} << 32;

// The coverage of runs of any size, which no memory need hold: splits that
// cover the words once each pass, and covers that are wrong, in ways a sum of
// word indices modulo 2^64 or a mean offset cannot see, are refused.
TEST(Coverage, TellsAWholeSpectrumFromWrongCoversOfAnySize) {
    const struct {
        const char* name;
        std::vector<Runs> runs;
        bool whole;
    } cases[] = {
        {"three pieces of 2^32 words",
         {{0, two_to_32, 1}, {two_to_32, two_to_32, 1}, {2 * two_to_32, two_to_32, 1}},
         true},
        {"the same words split otherwise, last first", {{2 * two_to_32, two_to_32, 1}, {0, 2 * two_to_32, 1}}, true},
        {"pieces of 2^32 words, the second missing and the third twice",
         {{0, two_to_32, 1}, {2 * two_to_32, two_to_32, 2}},
         false},
        {"pieces of 2^32 words, the first missing and the second twice",
         {{two_to_32, two_to_32, 2}, {2 * two_to_32, two_to_32, 1}},
         false},
        {"two pieces missing and one thrice, as many words at the same mean offset",
         {{0, 2, 1}, {4, 2, 3}, {8, 2, 1}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rodalume::Coverage covered;
        for (const Runs& runs : c.runs) {
            // Each copy is covered separately, so a run given three times counts three times.
            for (std::uint64_t k = 0; k < runs.copies; ++k) rodalume::cover_run(covered, runs.offset, runs.words);
        }
        // In every case the word count equals the end, so the count alone cannot tell a whole
        // spectrum from a wrong one.
        EXPECT_EQ(covered.words, covered.end);
        EXPECT_EQ(rodalume::covers_whole_spectrum(covered), c.whole);
    }
}

// `copies` of `part` merged, in as many merges as `copies` has bits.
template <class Data, class Merge>
Data merged_copies(Data part, std::uint64_t copies, Data nothing, Merge merge) {
    // `nothing`, the empty scan or counts, starts the sum, so merging no copies gives the empty
    // value.
    Data sum = nothing;
    for (; copies; copies >>= 1) {
        // Doubling: for 5 copies (binary 101) the sum takes the part of 1, the part doubles to 2
        // and then 4, and the sum takes 4, for 5 in all.
        if (copies & 1) {
            // EXPECT rather than ASSERT: gtest's ASSERT returns from the function and can be used
            // only in one returning void.
            EXPECT_EQ(merge(&sum, &part), RODALUME_OK);
        }
        const Data copy = part;
        // Merging the part with a copy of itself doubles it; the copy is needed because both
        // arguments would otherwise be the same object.
        EXPECT_EQ(merge(&part, &copy), RODALUME_OK);
    }
    return sum;
}

// Pieces merged up to 2^63 times, built of scans of 2 words at high offsets:
// wrong covers that a wrapping count of words, a wrapping sum of word indices
// or a mean offset missed, each refused by the plan, and where the spectrum
// is small enough to apply, by the summary.
TEST(Pieces, WrongCoversOfManyCopiesAreRefused) {
    // Ten zero words are enough to scan any 2-word run at any offset, since scanning takes the
    // offset as a number and reads only the words given.
    const std::vector<float> zeros(10, 0.0f);
    std::vector<float> out(10);
    const struct {
        const char* name;
        std::vector<Runs> runs;
        const char* message;
    } cases[] = {
        {"2^30 copies of two pieces, for a sum of word indices that wraps",
         {{0, 2, 1}, {two_to_32 + 2, 2, 1}, {two_to_32 / 2, 2, two_to_32 / 4}, {two_to_32 / 2 + 2, 2, two_to_32 / 4}},
         "hold as many words as they span, 4294967300, but not once each"},
        {"2^63 + 1 copies of a piece, for a count of words that wraps",
         {{0, 2, 1}, {2, 2, (std::uint64_t{1} << 63) + 1}},
         "hold 2^64 or more words but span 4"},
        {"2^61 copies of a piece, as many as the hash's prime, plus 1",
         {{0, 2, 1}, {2, 2, std::uint64_t{1} << 61}},
         "hold 4611686018427387906 words but span 4"},
        {"two pieces missing and one thrice, as many words at the same mean offset",
         {{0, 2, 1}, {4, 2, 3}, {8, 2, 1}},
         "hold as many words as they span, 10, but not once each"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rodalume_scan scans, nothing;
        // A scan of no words at offset 0, accepted with a null pointer, is the empty value merges
        // start from.
        ASSERT_EQ(rodalume_scan_words(nullptr, 0, 0, &nothing), RODALUME_OK);
        scans = nothing;
        for (const Runs& runs : c.runs) {
            rodalume_scan part;
            ASSERT_EQ(rodalume_scan_words(zeros.data(), runs.words, runs.offset, &part), RODALUME_OK);
            // The part's copies are merged into one value in about 2 * 64 merges even for 2^63 + 1
            // copies.
            part = merged_copies(part, runs.copies, nothing, rodalume_merge_scans);
            ASSERT_EQ(rodalume_merge_scans(&scans, &part), RODALUME_OK);
        }
        rodalume_plan plan;
        // A null options pointer takes the defaults; the plan is refused before any word is
        // applied.
        EXPECT_EQ(rodalume_plan_spectrum(&scans, nullptr, &plan), RODALUME_ERROR_INCOMPLETE);
        // The message is matched from "the merged scans " so it is the scans' check that refused,
        // not another.
        EXPECT_NE(std::string(rodalume_last_error()).find(std::string("the merged scans ") + c.message),
                  std::string::npos)
            << rodalume_last_error();

        // The counts of the same runs, against the plan of the whole spectrum
        // their end makes, where memory holds it.
        const std::uint64_t end = c.runs.back().offset + c.runs.back().words;
        if (end > zeros.size()) continue;
        rodalume_scan whole;
        ASSERT_EQ(rodalume_scan_words(zeros.data(), end, 0, &whole), RODALUME_OK);
        // The plan comes from one honest scan of all `end` words, so only the counts are wrong
        // below.
        ASSERT_EQ(rodalume_plan_spectrum(&whole, nullptr, &plan), RODALUME_OK);
        rodalume_counts counts, no_counts;
        // Applying zero words gives the empty counts, the starting value the runs merge into.
        ASSERT_EQ(rodalume_apply(&plan, nullptr, nullptr, 0, 0, &no_counts), RODALUME_OK);
        counts = no_counts;
        for (const Runs& runs : c.runs) {
            rodalume_counts part;
            // Each run is applied once and its counts multiplied by merging, as the scans were.
            ASSERT_EQ(rodalume_apply(&plan, zeros.data(), out.data(), runs.words, runs.offset, &part), RODALUME_OK);
            part = merged_copies(part, runs.copies, no_counts, rodalume_merge_counts);
            ASSERT_EQ(rodalume_merge_counts(&counts, &part), RODALUME_OK);
        }
        rodalume_summary summary;
        // The summary must refuse counts that cover the spectrum wrongly even when scans and plan
        // are whole.
        EXPECT_EQ(rodalume_summarize(&whole, &plan, &counts, &summary), RODALUME_ERROR_INCOMPLETE);
        EXPECT_NE(std::string(rodalume_last_error()).find(std::string("the merged counts ") + c.message),
                  std::string::npos)
            << rodalume_last_error();
    }
}

// A call that must fail: its status, and words of its message.
struct Refusal {
    const char* name;
    // A captureless lambda converts to this plain function pointer, which is how the table rows
    // hold their calls.
    rodalume_status (*call)();
    // An int rather than rodalume_status so the table can hold the status as written.
    int status;
    const char* message;
};

// Two real words 2 and 4, then the terms 1 + 1i and 3 - 3i. Mutable globals, so the refused calls
// can take plain pointers; the test checks they come out unchanged.
std::vector<float> some_words = {2.0f, 4.0f, 1.0f, 1.0f, 3.0f, -3.0f};
// Kept at 7.0f before each refused call, so any word written into it shows.
std::vector<float> some_out(6, 7.0f);
// Where the calls that set up a refused one write.
std::vector<float> scratch_out(6);

// Starts from the defaults and changes one member, so only that member can cause the refusal.
rodalume_options bad_options(void (*change)(rodalume_options&)) {
    rodalume_options options;
    rodalume_options_init(&options);
    change(options);
    return options;
}

rodalume_status invert_with(const rodalume_options& options) {
    // No summary is asked for; only the status and the last error matter.
    return rodalume_invert(some_words.data(), some_out.data(), some_words.size(), &options, nullptr);
}

rodalume_scan scan_of(std::uint64_t first, std::uint64_t end) {
    rodalume_scan scan;
    // EXPECT rather than ASSERT because the helper returns a value; a failed scan shows as a test
    // failure and the call it sets up then fails.
    EXPECT_EQ(rodalume_scan_words(some_words.data() + first, end - first, first, &scan), RODALUME_OK);
    return scan;
}

rodalume_status plan_of_merged(std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces) {
    // The empty scan at offset 0 starts the merge, so an empty piece list plans from nothing at
    // all.
    rodalume_scan merged = scan_of(0, 0);
    for (const auto& [first, end] : pieces) {
        const rodalume_scan part = scan_of(first, end);
        EXPECT_EQ(rodalume_merge_scans(&merged, &part), RODALUME_OK);
    }
    rodalume_plan plan;
    // Default options: only the coverage of the merged scans can make the plan fail.
    return rodalume_plan_spectrum(&merged, nullptr, &plan);
}

rodalume_plan whole_plan() {
    const rodalume_scan scan = scan_of(0, 6);
    rodalume_plan plan;
    // All six words scanned at offset 0, the plan every apply and summarize case below works
    // against.
    EXPECT_EQ(rodalume_plan_spectrum(&scan, nullptr, &plan), RODALUME_OK);
    return plan;
}

rodalume_status summarize_applied(std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces) {
    const rodalume_scan scan = scan_of(0, 6);
    const rodalume_plan plan = whole_plan();
    rodalume_counts counts, part;
    // Applying zero words gives the starting counts, and the pieces' outputs go to scratch_out,
    // leaving some_out untouched.
    EXPECT_EQ(rodalume_apply(&plan, some_words.data(), scratch_out.data(), 0, 0, &counts), RODALUME_OK);
    for (const auto& [first, end] : pieces) {
        EXPECT_EQ(
            rodalume_apply(&plan, some_words.data() + first, scratch_out.data() + first, end - first, first, &part),
            RODALUME_OK);
        // Pieces merge in list order; a piece given twice is counted twice.
        EXPECT_EQ(rodalume_merge_counts(&counts, &part), RODALUME_OK);
    }
    rodalume_summary summary;
    // The scan and plan are of the whole spectrum, so only the counts can be short, duplicated or
    // gapped.
    return rodalume_summarize(&scan, &plan, &counts, &summary);
}

// The magic, the first four bytes, is the one part of the data's layout
// the header states.
template <class Data>
Data with_magic(Data data, std::uint32_t magic) {
    // Writes only the first four bytes; everything else in the struct stays as made.
    std::memcpy(data.bytes, &magic, sizeof magic);
    return data;
}

template <class Data>
Data byte_swapped(Data data) {
    std::uint32_t magic;
    // Only the magic is swapped, the rest of the struct kept as it was, which is enough for the
    // library to see it as made on a machine of the other byte order.
    std::memcpy(&magic, data.bytes, sizeof magic);
    return with_magic(data, __builtin_bswap32(magic));
}

// A case to a few lines, as a table reads; the formatter would spread each over many.
// clang-format off
const Refusal refusals[] = {
    {"invert_in_null", [] { return rodalume_invert(nullptr, some_out.data(), 6, nullptr, nullptr); },
     RODALUME_ERROR_NULL, "rodalume_invert: in is null"},
    {"invert_out_null", [] { return rodalume_invert(some_words.data(), nullptr, 6, nullptr, nullptr); },
     RODALUME_ERROR_NULL, "out is null"},
    {"invert_no_words", [] { return rodalume_invert(some_words.data(), some_out.data(), 0, nullptr, nullptr); },
     RODALUME_ERROR_WORDS, "0 words do not form a spectrum"},
    {"invert_one_word", [] { return rodalume_invert(some_words.data(), some_out.data(), 1, nullptr, nullptr); },
     RODALUME_ERROR_WORDS, "1 word does not form a spectrum"},
    {"invert_odd_count", [] { return rodalume_invert(some_words.data(), some_out.data(), 5, nullptr, nullptr); },
     RODALUME_ERROR_WORDS, "an even count of at least 2"},
    {"invert_huge_odd_count",
     [] { return rodalume_invert(some_words.data(), some_out.data(), UINT64_MAX, nullptr, nullptr); },
     RODALUME_ERROR_WORDS, "do not form a spectrum"},
    {"invert_more_than_memory",
     [] { return rodalume_invert(some_words.data(), some_out.data(), UINT64_MAX - 1, nullptr, nullptr); },
     RODALUME_ERROR_WORDS, "more than memory holds"},
    {"invert_overlap", [] { return rodalume_invert(some_words.data(), some_words.data() + 2, 4, nullptr, nullptr); },
     RODALUME_ERROR_WORDS, "in and out overlap"},
    {"unscaled_with_factor", [] { return invert_with(bad_options([](rodalume_options& o) {
         // Unscaled output is never multiplied by the factor, so any factor other than 1 is
         // refused rather than silently ignored.
         o.unscaled = 1;
         o.factor = 2.0f;
     })); },
     RODALUME_ERROR_OPTIONS, "the factor must be left at 1, not 2"},
    {"unscaled_with_nan_factor", [] { return invert_with(bad_options([](rodalume_options& o) {
         o.unscaled = 1;
         o.factor = NAN;
     })); },
     RODALUME_ERROR_OPTIONS, "not nan"},
    {"negative_water_level", [] { return invert_with(bad_options([](rodalume_options& o) {
         o.water_level = 1;
         // A negative number of decibels is refused even though the water level is turned on.
         o.water_level_db = -1.0;
     })); },
     RODALUME_ERROR_OPTIONS, "0 or more, not -1"},
    {"nan_water_level", [] { return invert_with(bad_options([](rodalume_options& o) {
         o.water_level = 1;
         o.water_level_db = NAN;
     })); },
     RODALUME_ERROR_OPTIONS, "finite number of decibels"},
    {"infinite_water_level", [] { return invert_with(bad_options([](rodalume_options& o) {
         o.water_level = 1;
         o.water_level_db = INFINITY;
     })); },
     RODALUME_ERROR_OPTIONS, "not inf"},
    {"too_many_threads", [] { return invert_with(bad_options([](rodalume_options& o) { o.threads = 1025; })); },
     RODALUME_ERROR_OPTIONS, "threads must be 0 (one per core) to 1024, not 1025"},
    {"bad_byte_order", [] { return invert_with(bad_options([](rodalume_options& o) {
         // 3 is past the native, big and little values, and the enum holds it only through the
         // cast.
         o.byte_order = static_cast<rodalume_byte_order>(3);
     })); },
     RODALUME_ERROR_OPTIONS, "native, big or little, not 3"},
    {"options_init_null", [] { return rodalume_options_init(nullptr); }, RODALUME_ERROR_NULL,
     "rodalume_options_init: options is null"},
    {"scan_null", [] { return rodalume_scan_words(some_words.data(), 6, 0, nullptr); }, RODALUME_ERROR_NULL,
     "rodalume_scan_words: scan is null"},
    {"scan_words_null", [] {
         rodalume_scan scan;
         return rodalume_scan_words(nullptr, 2, 0, &scan);
     }, RODALUME_ERROR_NULL, "in is null"},
    {"scan_odd_count", [] {
         rodalume_scan scan;
         // Three words leave the last one half of a complex term.
         return rodalume_scan_words(some_words.data(), 3, 0, &scan);
     }, RODALUME_ERROR_WORDS, "3 words split a complex term"},
    {"scan_odd_offset", [] {
         rodalume_scan scan;
         // An odd offset would put a piece's first word in the middle of a complex term.
         return rodalume_scan_words(some_words.data(), 2, 1, &scan);
     }, RODALUME_ERROR_WORDS, "offset 1 splits a complex term"},
    {"scan_past_any_end", [] {
         rodalume_scan scan;
         // The offset is even, so the term check passes, but UINT64_MAX - 1 plus 2 words passes
         // 2^64, an end no memory holds.
         return rodalume_scan_words(some_words.data(), 2, UINT64_MAX - 1, &scan);
     }, RODALUME_ERROR_WORDS, "more than memory holds"},
    {"merge_into_null", [] {
         const rodalume_scan part = scan_of(0, 2);
         return rodalume_merge_scans(nullptr, &part);
     }, RODALUME_ERROR_NULL, "rodalume_merge_scans: into is null"},
    {"merge_part_null", [] {
         rodalume_scan into = scan_of(0, 2);
         return rodalume_merge_scans(&into, nullptr);
     }, RODALUME_ERROR_NULL, "part is null"},
    {"merge_zeroed_scan", [] {
         rodalume_scan into = scan_of(0, 2);
         // Value-initialised to zero, so its magic is zero, which no scan of the library's
         // carries.
         const rodalume_scan part{};
         return rodalume_merge_scans(&into, &part);
     }, RODALUME_ERROR_CORRUPT, "part was not made by rodalume_scan_words"},
    {"merge_scan_of_other_byte_order", [] {
         rodalume_scan into = scan_of(0, 2);
         // A scan whose magic bytes are reversed, as a scan made on a machine of the other byte
         // order would have them.
         const rodalume_scan part = byte_swapped(scan_of(2, 4));
         return rodalume_merge_scans(&into, &part);
     }, RODALUME_ERROR_CORRUPT, "part was made on a machine of the other byte order"},
    {"plan_scan_of_version_0_2", [] {
         // Its layout 2, a public struct before 1.0.
         const rodalume_scan scan = with_magic(scan_of(0, 6), 0x726c5302u);
         rodalume_plan plan;
         return rodalume_plan_spectrum(&scan, nullptr, &plan);
     }, RODALUME_ERROR_CORRUPT, "scan was made by an older version of the library"},
    {"plan_without_first_pair", [] { return plan_of_merged({{2, 6}}); }, RODALUME_ERROR_INCOMPLETE,
     "no piece at offset 0"},
    {"plan_of_nothing", [] { return plan_of_merged({}); }, RODALUME_ERROR_INCOMPLETE, "no piece at offset 0"},
    {"plan_first_piece_twice", [] { return plan_of_merged({{0, 2}, {0, 4}, {4, 6}}); }, RODALUME_ERROR_INCOMPLETE,
     "the piece at offset 0 2 times"},
    {"plan_with_gap", [] { return plan_of_merged({{0, 2}, {4, 6}}); }, RODALUME_ERROR_INCOMPLETE,
     "hold 4 words but span 6: a piece is missing or was merged twice"},
    {"plan_piece_twice", [] { return plan_of_merged({{0, 2}, {2, 4}, {2, 4}}); }, RODALUME_ERROR_INCOMPLETE,
     "hold 6 words but span 4"},
    {"plan_piece_twice_another_missing", [] { return plan_of_merged({{0, 2}, {4, 6}, {4, 6}}); },
     RODALUME_ERROR_INCOMPLETE, "hold as many words as they span, 6, but not once each"},
    {"plan_scan_null", [] {
         rodalume_plan plan;
         return rodalume_plan_spectrum(nullptr, nullptr, &plan);
     }, RODALUME_ERROR_NULL, "rodalume_plan_spectrum: scan is null"},
    {"plan_null", [] {
         const rodalume_scan scan = scan_of(0, 6);
         return rodalume_plan_spectrum(&scan, nullptr, nullptr);
     }, RODALUME_ERROR_NULL, "plan is null"},
    {"plan_bad_options", [] {
         const rodalume_scan scan = scan_of(0, 6);
         const rodalume_options options = bad_options([](rodalume_options& o) { o.threads = 5000; });
         rodalume_plan plan;
         return rodalume_plan_spectrum(&scan, &options, &plan);
     }, RODALUME_ERROR_OPTIONS, "rodalume_plan_spectrum: threads must be"},
    {"apply_past_end", [] {
         const rodalume_plan plan = whole_plan();
         rodalume_counts counts;
         // Words 4 to 8 run past the 6 words the plan was made for.
         return rodalume_apply(&plan, some_words.data(), some_out.data(), 4, 4, &counts);
     }, RODALUME_ERROR_WORDS, "4 words at offset 4 reach past the end of the planned spectrum of 6 words"},
    {"apply_odd_offset", [] {
         const rodalume_plan plan = whole_plan();
         rodalume_counts counts;
         // Offset 3 falls in the middle of the term at words 2 and 3.
         return rodalume_apply(&plan, some_words.data(), some_out.data(), 2, 3, &counts);
     }, RODALUME_ERROR_WORDS, "offset 3 splits"},
    {"apply_counts_null", [] {
         const rodalume_plan plan = whole_plan();
         return rodalume_apply(&plan, some_words.data(), some_out.data(), 2, 0, nullptr);
     }, RODALUME_ERROR_NULL, "counts is null"},
    {"apply_out_null", [] {
         const rodalume_plan plan = whole_plan();
         rodalume_counts counts;
         return rodalume_apply(&plan, some_words.data(), nullptr, 2, 0, &counts);
     }, RODALUME_ERROR_NULL, "out is null"},
    {"apply_zeroed_plan", [] {
         // A zeroed plan carries no valid magic, so apply refuses it before touching either
         // buffer.
         const rodalume_plan plan{};
         rodalume_counts counts;
         return rodalume_apply(&plan, some_words.data(), some_out.data(), 2, 0, &counts);
     }, RODALUME_ERROR_CORRUPT, "plan was not made by rodalume_plan_spectrum"},
    {"merge_counts_zeroed", [] {
         rodalume_counts into{}, part{};
         // Both are zeroed; `into` is checked first, so the message names it.
         return rodalume_merge_counts(&into, &part);
     }, RODALUME_ERROR_CORRUPT, "into was not made by rodalume_apply"},
    {"summarize_missing_piece", [] { return summarize_applied({{0, 2}, {4, 6}}); }, RODALUME_ERROR_INCOMPLETE,
     "the merged counts hold 4 words but span 6"},
    {"summarize_piece_twice_another_missing", [] { return summarize_applied({{0, 2}, {4, 6}, {4, 6}}); },
     RODALUME_ERROR_INCOMPLETE, "the merged counts hold as many words as they span, 6, but not once each"},
    {"summarize_counts_short_of_the_plan", [] { return summarize_applied({{0, 4}}); }, RODALUME_ERROR_INCOMPLETE,
     "the merged counts span 4 words, the plan 6"},
    {"summarize_first_piece_twice", [] { return summarize_applied({{0, 6}, {0, 2}}); },
     RODALUME_ERROR_INCOMPLETE, "the merged counts hold the piece at offset 0 2 times"},
    {"summarize_scans_of_another_spectrum", [] {
         // The scan covers words 0 to 4, the plan and counts all 6, so the three disagree on the
         // spectrum's size.
         const rodalume_scan scan = scan_of(0, 4);
         const rodalume_plan plan = whole_plan();
         rodalume_counts counts;
         rodalume_apply(&plan, some_words.data(), scratch_out.data(), 6, 0, &counts);
         rodalume_summary summary;
         return rodalume_summarize(&scan, &plan, &counts, &summary);
     }, RODALUME_ERROR_INCOMPLETE, "the merged scans span 4 words, the plan 6"},
    {"summarize_null", [] {
         const rodalume_scan scan = scan_of(0, 6);
         const rodalume_plan plan = whole_plan();
         rodalume_counts counts;
         rodalume_apply(&plan, some_words.data(), scratch_out.data(), 6, 0, &counts);
         // Every input is valid; only the missing summary pointer causes the refusal.
         return rodalume_summarize(&scan, &plan, &counts, nullptr);
     }, RODALUME_ERROR_NULL, "rodalume_summarize: summary is null"},
    // An option of a later version, which this library would ignore, in
    // every reserved word: refused by every call that takes options.
    {"invert_reserved_option", [] {
         // reserved[7] is the last reserved word tried here, the plan case takes reserved[0] and
         // the file case reserved[3].
         return invert_with(bad_options([](rodalume_options& o) { o.reserved[7] = 1; }));
     }, RODALUME_ERROR_OPTIONS, "rodalume_invert: options has reserved members that are not zero"},
    {"plan_reserved_option", [] {
         const rodalume_scan scan = scan_of(0, 6);
         const rodalume_options options = bad_options([](rodalume_options& o) { o.reserved[0] = 1; });
         rodalume_plan plan;
         return rodalume_plan_spectrum(&scan, &options, &plan);
     }, RODALUME_ERROR_OPTIONS, "options has reserved members that are not zero"},
    {"invert_file_reserved_option", [] {
         const rodalume_options options = bad_options([](rodalume_options& o) { o.reserved[3] = 1; });
         // The option check fails whatever in.fft and out.fft are, which the status and message
         // show.
         return rodalume_invert_file("in.fft", "out.fft", &options, nullptr, nullptr);
     }, RODALUME_ERROR_OPTIONS, "rodalume_invert_file: options has reserved members that are not zero"},
    {"invert_reserved_callback", [] {
         rodalume_callbacks callbacks{};
         // Any non-null pointer, here the struct's own address, makes the reserved word nonzero.
         callbacks.reserved[3] = &callbacks;
         return rodalume_invert_with(some_words.data(), some_out.data(), 6, nullptr, &callbacks, nullptr);
     }, RODALUME_ERROR_OPTIONS, "callbacks has reserved members that are not zero"},
    {"write_reserved_callback", [] {
         rodalume_callbacks callbacks{};
         callbacks.reserved[0] = &callbacks;
         return rodalume_write_words("out.fft", some_words.data(), 6, RODALUME_BYTE_ORDER_NATIVE, &callbacks);
     }, RODALUME_ERROR_OPTIONS, "rodalume_write_words: callbacks has reserved members that are not zero"},
    {"scan_extent_of_zeroed_scan", [] {
         const rodalume_scan scan{};
         return rodalume_scan_extent(&scan, nullptr, nullptr);
     }, RODALUME_ERROR_CORRUPT, "rodalume_scan_extent: scan was not made by rodalume_scan_words"},
    {"plan_figures_of_counts", [] {
         rodalume_plan plan = whole_plan();
         rodalume_counts counts;
         rodalume_apply(&plan, some_words.data(), scratch_out.data(), 6, 0, &counts);
         // The counts' bytes written over a plan carry the counts' magic, so the plan check
         // rejects them.
         std::memcpy(&plan, &counts, sizeof plan);
         return rodalume_plan_figures(&plan, nullptr, nullptr, nullptr, nullptr);
     }, RODALUME_ERROR_CORRUPT, "rodalume_plan_figures: plan was not made by rodalume_plan_spectrum"},
    {"plan_water_level_null", [] { return rodalume_plan_water_level(nullptr, nullptr, nullptr, nullptr); },
     RODALUME_ERROR_NULL, "rodalume_plan_water_level: plan is null"},
    {"counts_extent_of_other_byte_order", [] {
         const rodalume_plan plan = whole_plan();
         rodalume_counts counts;
         rodalume_apply(&plan, some_words.data(), scratch_out.data(), 6, 0, &counts);
         // The counts' magic reversed as on a machine of the other byte order; the rest of the
         // struct is left as the library made it.
         const rodalume_counts swapped = byte_swapped(counts);
         return rodalume_counts_extent(&swapped, nullptr, nullptr);
     }, RODALUME_ERROR_CORRUPT, "counts was made on a machine of the other byte order"},
};
// clang-format on

class ArgumentErrors : public testing::TestWithParam<Refusal> {};

TEST_P(ArgumentErrors, RefusedWithStatusAndMessageAndNoWordWritten) {
    const Refusal& refusal = GetParam();
    // Refilled before every case, since an earlier case could have written into it.
    std::fill(some_out.begin(), some_out.end(), 7.0f);
    // The status is compared as int, as the table holds it; on a mismatch the last error shows
    // why.
    EXPECT_EQ(refusal.call(), refusal.status) << rodalume_last_error();
    // Only part of the message is matched, so each row names the words that tell its case apart.
    EXPECT_NE(std::string(rodalume_last_error()).find(refusal.message), std::string::npos) << rodalume_last_error();
    // No refused call may write a word of output, including calls that fail after their arguments
    // were partly checked.
    EXPECT_EQ(some_out, std::vector<float>(6, 7.0f));
    // The input must be untouched too; the overlap case passes part of some_words as its output.
    EXPECT_EQ(some_words, (std::vector<float>{2.0f, 4.0f, 1.0f, 1.0f, 3.0f, -3.0f}));
}

// Each instance takes its row's name, such as Calls/ArgumentErrors.Refused.../scan_odd_offset.
INSTANTIATE_TEST_SUITE_P(Calls, ArgumentErrors, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(Statuses, EachHasItsNameAndTheLastErrorStaysUntilTheNextFailure) {
    const std::vector<std::pair<int, std::string>> names = {
        {RODALUME_OK, "RODALUME_OK"},
        {RODALUME_ERROR_NULL, "RODALUME_ERROR_NULL"},
        {RODALUME_ERROR_OPTIONS, "RODALUME_ERROR_OPTIONS"},
        {RODALUME_ERROR_WORDS, "RODALUME_ERROR_WORDS"},
        {RODALUME_ERROR_INCOMPLETE, "RODALUME_ERROR_INCOMPLETE"},
        {RODALUME_ERROR_CORRUPT, "RODALUME_ERROR_CORRUPT"},
        {RODALUME_ERROR_MEMORY, "RODALUME_ERROR_MEMORY"},
        {RODALUME_ERROR_INPUT, "RODALUME_ERROR_INPUT"},
        {RODALUME_ERROR_OUTPUT, "RODALUME_ERROR_OUTPUT"},
        {RODALUME_ERROR_REFUSED, "RODALUME_ERROR_REFUSED"},
        {RODALUME_ERROR_STRICT, "RODALUME_ERROR_STRICT"},
        {RODALUME_ERROR_CANCELLED, "RODALUME_ERROR_CANCELLED"},
        {-1, "unknown status"},
        {12, "unknown status"},
    };
    // -1 and 12 have no status of their own in this list and must both give "unknown status".
    for (const auto& [status, name] : names) EXPECT_EQ(rodalume_status_name(status), name);

    // Both pointers are null and the count is 3, yet the status is WORDS: the word count is
    // checked before the pointers.
    EXPECT_EQ(rodalume_invert(nullptr, nullptr, 3, nullptr, nullptr), RODALUME_ERROR_WORDS);
    const std::string message = rodalume_last_error();
    std::vector<float> out(6);
    // A call that succeeds must not clear or replace the message of the last failure.
    EXPECT_EQ(rodalume_invert(some_words.data(), out.data(), 6, nullptr, nullptr), RODALUME_OK);
    EXPECT_EQ(rodalume_last_error(), message);
    // The message is checked in full here, where the table checks only parts.
    EXPECT_EQ(message, "rodalume_invert: 3 words do not form a spectrum (an even count of at least 2 is needed)");
}

TEST(Version, MacrosAndLibraryAgree) {
    // The version string is built from the three number macros, so the header's string, its
    // numbers and the built library all agree.
    const std::string expected = std::to_string(RODALUME_VERSION_MAJOR) + "." + std::to_string(RODALUME_VERSION_MINOR) +
                                 "." + std::to_string(RODALUME_VERSION_PATCH);
    EXPECT_EQ(expected, RODALUME_VERSION_STRING);
    EXPECT_EQ(rodalume_version(), expected);
}

}  // namespace

// A broadband signal through a filter whose gain varies from term to term
// (a reverberation's) stands above the faint noise at every frequency: the
// weakest terms hold signal, not noise, and the plain inverse is best.
TEST(WaterLevelAdvice, ReadsNoNoiseFloorFromASignalThatHidesTheNoiseEverywhere) {
    // 16384 words, 8192 complex terms, each with its own random filter gain.
    const std::uint64_t words = 1 << 14;
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> recording(words), filter(words);
    // Both parts drawn from a unit normal, so a term's squared magnitude averages 2.
    const auto term = [&] { return std::complex<float>(normal(random), normal(random)); };
    for (std::uint64_t i = 0; i < words; i += 2) {
        // Words 0 and 1 (the real first and Nyquist terms) as the real and imaginary parts of one.
        const std::complex<float> h = term(), x = 1000.0f * term(), noise = 1e-3f * term();
        // The signal is 1000 times and the noise a thousandth of a unit term, about 120 dB over
        // the noise in every term, so no term is noise alone.
        const std::complex<float> y =
            i == 0 ? std::complex<float>(x.real() * h.real(), x.imag() * h.imag()) + noise : x * h + noise;
        filter[i] = h.real();
        filter[i + 1] = h.imag();
        recording[i] = y.real();
        recording[i + 1] = y.imag();
    }
    rodalume_water_level_advice advice;
    ASSERT_EQ(rodalume_suggest_water_level(recording.data(), filter.data(), words, &advice), RODALUME_OK);
    // 0 means no level is advised, only the plain inverse; the dB value is printed if it is not.
    EXPECT_EQ(advice.water_level, 0) << advice.water_level_db;
}

// A gain that falls smoothly to a zero (a highpass's at 0 Hz) leaves the
// noise alone in only its weakest few terms; over its weakest hundredth the
// recording follows the filter where the signal rises from the noise. The
// floor is still the noise's (a magnitude of about sqrt 2 here), not a
// signal's envelope taken for one.
TEST(WaterLevelAdvice, ReadsTheNoiseWhereASmoothZeroLeavesItAloneInAFewTerms) {
    // 32768 words, 16384 terms; the gain (k/163)^4 for term k reaches 1 at k = 163, about the
    // weakest hundredth.
    const std::uint64_t words = 1 << 15;
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> recording(words), filter(words, 0.0f);
    for (std::uint64_t i = 0; i < words; i += 2) {
        // The signal passes the noise where 1000 * gain = 1: (k/163)^4 = 1e-3 gives k near 29, so
        // only about 29 terms hold noise alone.
        const float gain = std::min(std::pow(float(i / 2) / 163.0f, 4.0f), 1.0f);
        // Word 1 is the Nyquist term, whose gain is 1.
        const float x_re = 1000.0f * normal(random), x_im = 1000.0f * normal(random), n_re = normal(random),
                    n_im = normal(random);
        recording[i] = x_re * gain + n_re;
        // For the first pair, word 1 is the Nyquist term with gain 1, so its part keeps the full
        // signal.
        recording[i + 1] = x_im * (i == 0 ? 1.0f : gain) + n_im;
        filter[i] = gain;
    }
    // The loop writes only even words and leaves word 1 at 0; the Nyquist gain of 1 is set here.
    filter[1] = 1.0f;
    rodalume_water_level_advice advice;
    ASSERT_EQ(rodalume_suggest_water_level(recording.data(), filter.data(), words, &advice), RODALUME_OK);
    // The floor must lie near sqrt 2, not near the signal's envelope over the weak terms, which is
    // far larger.
    EXPECT_GT(advice.noise_floor, 0.7);
    EXPECT_LT(advice.noise_floor, 3.0);
    EXPECT_NE(advice.water_level, 0);
}

// The advice: the plain inverse where the filter is flat, a level where it
// all but removes a band the recording holds only noise in; and what it refuses.
TEST(WaterLevelAdvice, AdvisesALevelWhereTheFilterIsWeakAndRefusesWhatIsNoSpectrum) {
    // 4096 words, 2048 terms; terms below word 1024, the first quarter, pass and the rest are cut
    // by 1e-6.
    const std::uint64_t words = 4096;
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> recording(words), flat(words, 0.0f), lowpass(words, 0.0f);
    for (std::uint64_t i = 0; i < words; i += 2) {
        const bool pass = i < words / 4;
        // A gain of 1e-6 is 20 * log10(1e6) = 120 dB below the passband, the span the checks below
        // take.
        const float gain = pass ? 1.0f : 1e-6f;
        // A strong signal in the passband, white noise of power 2 everywhere.
        recording[i] = (pass ? 1000.0f : 0.0f) * gain + noise(random);
        recording[i + 1] = noise(random);
        lowpass[i] = gain;
        flat[i] = 1.0f;
    }
    // Word 1, the Nyquist term, is real.
    flat[1] = 1.0f;
    lowpass[1] = 1e-6f;
    rodalume_water_level_advice advice;
    ASSERT_EQ(rodalume_suggest_water_level(recording.data(), flat.data(), words, &advice), RODALUME_OK);
    // A flat filter needs no level, since dividing by 1 lifts no noise.
    EXPECT_EQ(advice.water_level, 0);
    ASSERT_EQ(rodalume_suggest_water_level(recording.data(), lowpass.data(), words, &advice), RODALUME_OK);
    EXPECT_NE(advice.water_level, 0);
    // Anything from 0 up to the 120 dB span: the noise-only band is raised whatever the level.
    EXPECT_GE(advice.water_level_db, 0.0);
    EXPECT_LT(advice.water_level_db, 120.0);
    // Each part of the noise has variance 1, so the complex noise has power 2 and magnitude near
    // sqrt 2.
    EXPECT_GT(advice.noise_floor, 0.5);
    EXPECT_LT(advice.noise_floor, 3.0);

    std::vector<float> zeros(words, 0.0f), nan_word = flat;
    // Word 7 is the imaginary part of a term, so a non-finite word is caught there too, not only
    // in the first pair.
    nan_word[7] = NAN;
    // Three words split a term and do not form a spectrum.
    EXPECT_EQ(rodalume_suggest_water_level(recording.data(), flat.data(), 3, &advice), RODALUME_ERROR_WORDS);
    // A filter of zeros gives nothing to divide by and is refused as WORDS.
    EXPECT_EQ(rodalume_suggest_water_level(recording.data(), zeros.data(), words, &advice), RODALUME_ERROR_WORDS);
    EXPECT_EQ(rodalume_suggest_water_level(recording.data(), nan_word.data(), words, &advice), RODALUME_ERROR_WORDS);
    EXPECT_NE(std::string(rodalume_last_error()).find("the filter's word 7 is not finite"), std::string::npos);
    // A null recording is refused with the NULL status rather than WORDS.
    EXPECT_EQ(rodalume_suggest_water_level(nullptr, flat.data(), words, &advice), RODALUME_ERROR_NULL);
}

// The system's error of a failed file run, where it is the cause: its number
// and the file, for a program to act on without reading the message back.
TEST(LastError, NamesTheSystemsErrorAndItsFileOrNone) {
    // The directory does not exist, so opening the input fails with ENOENT.
    const std::string missing = "/nonexistent-rodalume-dir/in.fft";
    EXPECT_EQ(rodalume_invert_file(missing.c_str(), "out.fft", nullptr, nullptr, nullptr), RODALUME_ERROR_INPUT);
    // The system's error number is kept, so a program can act on it without parsing the message.
    EXPECT_EQ(rodalume_last_error_number(), ENOENT);
    // The path is the input file that failed, as passed in, not the output.
    EXPECT_EQ(std::string(rodalume_last_error_path()), missing);
    float words[3] = {1.0f, 1.0f, 1.0f};
    // Three words form no spectrum, a failure with no system error behind it.
    EXPECT_EQ(rodalume_invert(words, words, 3, nullptr, nullptr), RODALUME_ERROR_WORDS);
    // Each failure replaces the error number and path, so the earlier ENOENT and its path are
    // gone.
    EXPECT_EQ(rodalume_last_error_number(), 0);
    EXPECT_EQ(std::string(rodalume_last_error_path()), "");
}
