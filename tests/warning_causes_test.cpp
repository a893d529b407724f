// The library's one table of warning causes against everything that speaks
// of them: the header's enum, the tool's --help, the manual's WARNINGS table;
// and every cause run through the tool and the C interface, whose remedy must
// be one that door takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "args.h"
#include "rodalume.h"
#include "tool_runner.h"

namespace {

using nlohmann::json;
using namespace rodalume_test;

// about holds "input" or "output", strict says whether --strict refuses the cause, and remedy
// holds a RODALUME_REMEDY_ value.
struct TableRow {
    std::string about;
    bool strict;
    int remedy;
};

// The library's table, by identifier.
std::map<std::string, TableRow> library_table() {
    std::map<std::string, TableRow> table;
    // The condition declares id and stops at the first code whose id is null, so the table is read
    // as codes 1, 2 and so on up to the first gap.
    for (int code = 1; const char* id = rodalume_cause_id(code); ++code) {
        // Any about value other than RODALUME_ABOUT_INPUT is recorded as "output"; a repeated id
        // would overwrite its entry and shrink the map.
        table[id] = TableRow{rodalume_cause_about(code) == RODALUME_ABOUT_INPUT ? "input" : "output",
                             rodalume_cause_strict(code) != 0, rodalume_cause_remedy(code)};
    }
    return table;
}

std::string source_file(const std::string& path) {
    // A missing file leaves the stream failed and the result empty, so the calling test fails
    // later at its find or comparison.
    std::ifstream in(std::string(RODALUME_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WarningCauses, TheHeadersEnumNamesTheTablesCauses) {
    const std::string header = source_file("include/rodalume.h");
    const std::regex enumerator("RODALUME_CAUSE_([A-Z_]+) = ([0-9]+)");
    int named = 0;
    for (std::sregex_iterator it(header.begin(), header.end(), enumerator), end; it != end; ++it, ++named) {
        std::string id = (*it)[1];
        // Lowercased, so "RODALUME_CAUSE_ZERO_TERMS = N" is compared with the table id
        // "zero_terms" at code N.
        for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const char* table_id = rodalume_cause_id(std::stoi((*it)[2]));
        ASSERT_NE(table_id, nullptr) << id;
        EXPECT_EQ(id, table_id);
    }
    // A table cause with no enumerator shows up here as a smaller count.
    EXPECT_EQ(named, static_cast<int>(library_table().size()));
    // Both ends of the range are checked: code 0 and one past the last code give no cause.
    EXPECT_EQ(rodalume_cause_id(0), nullptr);
    EXPECT_EQ(rodalume_cause_about(named + 1), -1);
    EXPECT_EQ(rodalume_cause_strict(named + 1), 0);
}

// The causes of the table that `text` names, and those strict refuses.
void expect_strict_causes_named(const std::string& text) {
    std::set<std::string> named, refused;
    for (const auto& [id, row] : library_table()) {
        // \b sits on both sides, and underscores are word characters, so an id that begins a
        // longer id is not found inside it.
        if (std::regex_search(text, std::regex("\\b" + id + "\\b"))) named.insert(id);
        if (row.strict) refused.insert(id);
    }
    // The sets must be equal: leaving out a refused cause fails, and so does naming one that
    // strict lets through.
    EXPECT_EQ(named, refused) << text;
}

// Today `--strict` refuses output_underflow, which --help once left out.
TEST(WarningCauses, HelpAndReadmeListExactlyTheCausesStrictRefuses) {
    const std::string help = rodalume_tool::help_text;
    const std::size_t start = help.find("  --strict");
    ASSERT_NE(start, std::string::npos);
    // The slice runs from the --strict line to the next option line; for the last option, find
    // gives npos and substr takes the rest of the text.
    expect_strict_causes_named(help.substr(start, help.find("\n  --", start + 1) - start));
    const std::string readme = source_file("README.md");
    const std::size_t sentence = readme.find("`--strict` turns every warning");
    ASSERT_NE(sentence, std::string::npos);
    expect_strict_causes_named(readme.substr(sentence, readme.find("into status 3", sentence) - sentence));
}

TEST(WarningCauses, TheManualsTableIsTheLibrarys) {
    const std::string manual = source_file("doc/rodalume.1.in");
    // If any marker is missing, a find from npos gives npos, end stays npos, and the assert stops
    // the test.
    const std::size_t section = manual.find(".SH WARNINGS");
    const std::size_t start = manual.find(".TS\n", section);
    const std::size_t end = manual.find(".TE\n", start);
    ASSERT_NE(end, std::string::npos);
    std::istringstream rows(manual.substr(start, end - start));
    std::map<std::string, TableRow> in_manual;
    std::string line;
    std::getline(rows, line);  // .TS
    std::getline(rows, line);  // the format
    std::getline(rows, line);  // the heading
    while (std::getline(rows, line)) {
        std::vector<std::string> cells;
        std::istringstream cell_stream(line);
        // The cells are tab-separated: identifier, about, strict ("yes" or anything else) and an
        // optional remedy.
        for (std::string cell; std::getline(cell_stream, cell, '\t');) cells.push_back(cell);
        ASSERT_GE(cells.size(), 3u) << line;
        const std::string remedy = cells.size() > 3 ? cells[3] : "";
        // The manual writes options in roff with escaped hyphens; any other remedy text maps to
        // NONE and is flagged by the next check.
        const int remedy_kind = remedy == "\\-\\-water\\-level"  ? RODALUME_REMEDY_WATER_LEVEL
                                : remedy == "\\-\\-byte\\-order" ? RODALUME_REMEDY_BYTE_ORDER
                                                                 : RODALUME_REMEDY_NONE;
        EXPECT_TRUE(remedy.empty() || remedy_kind != RODALUME_REMEDY_NONE) << line;
        // emplace returns false in .second when an identifier appears on a second row.
        EXPECT_TRUE(in_manual.emplace(cells[0], TableRow{cells[1], cells[2] == "yes", remedy_kind}).second) << line;
    }
    const auto table = library_table();
    // Equal size together with a lookup of every library id means both tables hold the same set of
    // ids.
    ASSERT_EQ(in_manual.size(), table.size());
    for (const auto& [id, row] : table) {
        SCOPED_TRACE(id);
        ASSERT_EQ(in_manual.count(id), 1u);
        EXPECT_EQ(in_manual[id].about, row.about);
        EXPECT_EQ(in_manual[id].strict, row.strict);
        EXPECT_EQ(in_manual[id].remedy, row.remedy);
    }
}

// Input words and a factor that earn a cause.
struct CauseCase {
    // The table id the case must earn; other causes may be reported alongside it.
    const char* cause;
    std::string bytes;
    std::vector<std::string> arguments;  // after the two paths
};

std::string swapped_bytes(const std::vector<float>& words) {
    std::string bytes = words_to_bytes(words);
    // Reverses each group of four bytes, so "ABCD" becomes "DCBA"; a trailing group of fewer than
    // four is left as it is.
    for (std::size_t k = 0; k + 4 <= bytes.size(); k += 4) {
        std::swap(bytes[k], bytes[k + 3]);
        std::swap(bytes[k + 1], bytes[k + 2]);
    }
    return bytes;
}

std::vector<float> ordinary_words() {
    std::vector<float> words(256);
    // Cycles through 11 values from 1.0 to 4.7 (1 + 0.37 × 10).
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = 1.0f + 0.37f * static_cast<float>(k % 11);
    return words;
}

const std::vector<CauseCase>& cause_cases() {
    // Built once. A cause may have several cases and an input several causes: {1, 0, 0, 0, 1, 1}
    // serves both water_level_suggested and nonfinite_output.
    static const std::vector<CauseCase> cases = {
        {"trailing_partial_word", words_to_bytes({1, 1, 1, 1}) + "x", {}},
        {"byte_order", swapped_bytes(ordinary_words()), {}},
        {"water_level_suggested", words_to_bytes({1, 0, 0, 0, 1, 1}), {}},
        {"water_level_suggested", words_to_bytes({1, 1, 1e-15f, 0}), {}},
        {"nonfinite_output", words_to_bytes({1, 0, 0, 0, 1, 1}), {}},
        {"zero_terms", words_to_bytes({1, 1, 0, 0}), {}},
        {"tiny_terms", words_to_bytes({1, 1, 1e-20f, 0}), {}},
        {"huge_terms", words_to_bytes({1, 1, 1e20f, 0}), {}},
        {"nan_words", words_to_bytes({1, NAN, 1, 1}), {}},
        {"infinite_words", words_to_bytes({1, INFINITY, 1, 1}), {}},
        {"first_word", words_to_bytes({0, 1, 1, 1}), {}},
        {"second_word", words_to_bytes({1, 0, 1, 1}), {}},
        {"infinite_peak", words_to_bytes({0, 1, 1, 1}), {}},
        {"zero_factor", words_to_bytes({1, 1, 1, 1}), {"0"}},
        {"factor_not_finite", words_to_bytes({1, 1, 1, 1}), {"nan"}},
        {"final_factor_zero", words_to_bytes({1, 1, 1, 1}), {"0"}},
        {"final_factor_not_finite", words_to_bytes({1e3f, 1e3f, 1e3f, 1e3f}), {"1e38"}},
        {"second_word_overflows", words_to_bytes({1, 1e-30f, 1, 1}), {"1e10"}},
        {"output_underflow", words_to_bytes({1, 1, 1, 1}), {"1e-39"}},
    };
    return cases;
}

// The tool's remedy in a warning line: the option and value after "try ".
std::vector<std::string> remedy_arguments(const std::string& line) {
    std::smatch match;
    // The value may hold only lowercase letters and digits; a line without a match gives no
    // remedy.
    if (!std::regex_search(line, match, std::regex(": try (--[a-z-]+=[a-z0-9]+)"))) return {};
    return {match[1]};
}

// Every cause through the tool: it is warned of, --strict refuses it exactly
// when the table says so, and the remedy it names is an option the tool
// takes, which clears the cause.
TEST(WarningCauses, EveryCauseThroughTheTool) {
    const auto table = library_table();
    std::set<std::string> seen;
    for (const CauseCase& c : cause_cases()) {
        SCOPED_TRACE(c.cause);
        ScratchDir dir;
        dir.write_bytes("in.fft", c.bytes);
        std::vector<std::string> arguments = {"--json", "in.fft", "out.fft"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult run = dir.run(arguments);
        // Status 0, because without --strict warnings do not change the status.
        ASSERT_EQ(run.status, 0) << run.err;
        const json report = json::parse(run.out);
        ASSERT_TRUE(report["causes"].contains(c.cause)) << run.out;
        seen.insert(c.cause);
        // Every cause the tool reports must be one of the library's table.
        for (const auto& [cause, count] : report["causes"].items()) {
            ASSERT_EQ(table.count(cause), 1u) << cause;
        }

        std::vector<std::string> strict = {"--strict"};
        // begin() + 1 drops --json, so the strict run uses the same paths and factor with --strict
        // in its place.
        strict.insert(strict.end(), arguments.begin() + 1, arguments.end());
        bool refused = false;
        for (const auto& [cause, count] : report["causes"].items()) refused = refused || table.at(cause).strict;
        // Status 3 is expected exactly when at least one reported cause is one strict refuses.
        EXPECT_EQ(dir.run(strict).status, refused ? 3 : 0);

        bool remedy_named = false;
        for (const json& line : report["warnings"]) {
            const std::vector<std::string> remedy = remedy_arguments(line.get<std::string>());
            if (remedy.empty()) continue;
            remedy_named = true;
            std::vector<std::string> remedied = remedy;
            // The remedy goes before the original arguments, --json included, so again.out can
            // still be parsed.
            remedied.insert(remedied.end(), arguments.begin(), arguments.end());
            const RunResult again = dir.run(remedied);
            ASSERT_EQ(again.status, 0) << again.err;
            const json causes = json::parse(again.out)["causes"];
            // Only a cause that has a remedy in the table must disappear; a remedy named for
            // another cause of this input only has to run with status 0.
            if (table.at(c.cause).remedy != RODALUME_REMEDY_NONE) {
                EXPECT_FALSE(causes.contains(c.cause)) << again.out;
            }
        }
        // A cause with a remedy in the table must see at least one warning that names a remedy.
        EXPECT_EQ(remedy_named || table.at(c.cause).remedy == RODALUME_REMEDY_NONE, true);
    }
    // Every cause in the table is earned by at least one case.
    EXPECT_EQ(seen.size(), table.size());
}

// Every cause through the C interface: the file run and, for the words in
// memory, rodalume_invert. Each warning's code, identifier and file are the
// table's, and the remedy values are options the library takes.
TEST(WarningCauses, EveryCauseThroughTheLibrary) {
    std::set<std::string> seen;
    for (const CauseCase& c : cause_cases()) {
        SCOPED_TRACE(c.cause);
        ScratchDir dir;
        dir.write_bytes("in.fft", c.bytes);
        rodalume_options options;
        rodalume_options_init(&options);
        // strtof of the first argument: "nan" gives NaN and "1e-39" gives a subnormal float.
        if (!c.arguments.empty()) options.factor = std::strtof(c.arguments[0].c_str(), nullptr);
        rodalume_summary summary;
        ASSERT_EQ(
            rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("out.fft").c_str(), &options, nullptr, &summary),
            RODALUME_OK)
            << rodalume_last_error();
        for (unsigned k = 0; k < summary.warning_count; ++k) {
            const rodalume_warning& warning = summary.warnings[k];
            EXPECT_STREQ(warning.cause, rodalume_cause_id(warning.code));
            EXPECT_EQ(static_cast<int>(warning.about), rodalume_cause_about(warning.code));
            seen.insert(warning.cause);
            // Remedies are tried only for the case's own cause.
            if (warning.cause != std::string(c.cause)) continue;
            rodalume_options remedied = options;
            switch (rodalume_cause_remedy(warning.code)) {
                case RODALUME_REMEDY_WATER_LEVEL:
                    // The dB value comes from the warning itself.
                    remedied.water_level = 1;
                    remedied.water_level_db = warning.remedy_water_level_db;
                    break;
                case RODALUME_REMEDY_BYTE_ORDER: remedied.byte_order = warning.remedy_byte_order; break;
                // A cause with no remedy has nothing to rerun.
                default: continue;
            }
            rodalume_summary after;
            ASSERT_EQ(rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("out.fft").c_str(), &remedied, nullptr,
                                           &after),
                      RODALUME_OK)
                << rodalume_last_error();
            // After the remedy, the rerun must not raise this code again.
            for (unsigned j = 0; j < after.warning_count; ++j) EXPECT_NE(after.warnings[j].code, warning.code);
        }
        // In memory: the same causes but the file's own.
        if (c.bytes.size() % 4 != 0) continue;
        std::vector<float> words(c.bytes.size() / 4);
        // The bytes are copied as native-order floats, so the byte_order case keeps its swapped
        // words.
        std::memcpy(words.data(), c.bytes.data(), c.bytes.size());
        std::vector<float> out(words.size());
        rodalume_summary in_memory;
        ASSERT_EQ(rodalume_invert(words.data(), out.data(), words.size(), &options, &in_memory), RODALUME_OK);
        // Warnings are compared position by position, so both runs must report them in the same
        // order.
        ASSERT_EQ(in_memory.warning_count, summary.warning_count);
        for (unsigned k = 0; k < summary.warning_count; ++k) {
            EXPECT_EQ(in_memory.warnings[k].code, summary.warnings[k].code);
            EXPECT_EQ(in_memory.warnings[k].remedy_byte_order, summary.warnings[k].remedy_byte_order);
            EXPECT_EQ(in_memory.warnings[k].remedy_water_level_db, summary.warnings[k].remedy_water_level_db);
        }
    }
    // Across all cases, the library path must raise every cause in the table.
    EXPECT_EQ(seen.size(), library_table().size());
}

}  // namespace
