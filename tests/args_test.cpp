// The command line: positional arguments, the factor, and long options that
// may stand anywhere.
#include "args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace rodalume_tool {
namespace {

using Action = ParsedCommandLine::Action;

// Puts the program name first, because parse_command_line takes a count and an argument array as
// main gets them and reads the arguments from the second entry on; the vector is taken by value,
// so the caller's list is left as it is.
ParsedCommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "rodalume");
    return parse_command_line(static_cast<int>(arguments.size()), arguments.data());
}

// One row of the table: the name becomes the test's name, and the expected error is checked only
// as a part of the message.
struct Case {
    std::string name;
    std::vector<const char*> arguments;
    Action action;
    std::string error;  // a part of the message, with bad_usage
};

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, Parses) {
    const Case& c = GetParam();
    const ParsedCommandLine parsed = parse(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    // find("") returns 0, never npos, so a row with an empty error checks only the action,
    // whatever message the parse leaves.
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
}

// The lambda at the end names each test after its row, so the names must be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Args, CommandLine,
    testing::Values(
        Case{"NoArguments", {}, Action::show_usage, ""}, Case{"OneArgument", {"in"}, Action::show_usage, ""},
        Case{"OptionsAloneAreNotPositional", {"--sync", "in"}, Action::show_usage, ""},
        Case{"TwoArguments", {"in", "out"}, Action::run, ""}, Case{"Factor", {"in", "out", "0.1"}, Action::run, ""},
        Case{"TooMany", {"in", "out", "1", "2"}, Action::bad_usage, "too many arguments"},
        Case{"NotANumber", {"in", "out", "1x"}, Action::bad_usage, "'1x': the factor is not a number"},
        Case{"Empty", {"in", "out", ""}, Action::bad_usage, "not a number"},
        Case{"Help", {"--help"}, Action::show_help, ""},
        Case{"HelpWinsOverArguments", {"in", "--help", "out"}, Action::show_help, ""},
        Case{"Version", {"--version"}, Action::show_version, ""},
        Case{"UniquePrefix", {"--vers"}, Action::show_version, ""},
        Case{"Unknown", {"in", "out", "--bogus"}, Action::bad_usage, "unrecognized option '--bogus'"},
        Case{"ShortOption", {"-x", "in", "out"}, Action::bad_usage, "invalid option '-x'"},
        Case{"ShortHelp", {"-h"}, Action::show_help, ""},
        Case{"ShortHelpAmongArguments", {"in", "-h", "out"}, Action::show_help, ""},
        Case{"ShortVersion", {"in", "out", "-V"}, Action::show_version, ""},
        Case{"ShortOptionsDoNotGroup", {"-hV"}, Action::bad_usage, "invalid option '-hV'"},
        Case{"ShortOptionsAreCaseSensitive", {"-v", "in", "out"}, Action::bad_usage, "'-v'"},
        Case{"DashNumberIsTheFactor", {"in", "out", "-1e3"}, Action::run, ""},
        Case{"DashInfinityIsTheFactor", {"in", "out", "-inf"}, Action::run, ""},
        Case{"ShortHelpAfterDashDash", {"--", "-h", "out"}, Action::run, ""},
        Case{"BadByteOrder", {"--byte-order=middle", "in", "out"}, Action::bad_usage, "'middle'"},
        Case{"MissingValue", {"in", "out", "--threads"}, Action::bad_usage, "needs a value"},
        Case{"ZeroThreads", {"--threads=0", "in", "out"}, Action::bad_usage, "'0'"},
        Case{"ThreadsNotANumber", {"--threads=two", "in", "out"}, Action::bad_usage, "'two'"},
        Case{"ValueOnAFlag", {"--sync=yes", "in", "out"}, Action::bad_usage, "takes no value"},
        Case{"DashDashEndsOptions", {"--", "--in", "out"}, Action::run, ""},
        Case{"DashIsPositional", {"-", "-"}, Action::run, ""},
        Case{"AmbiguousPrefixNamesEach",
             {"--s", "in", "out"},
             Action::bad_usage,
             "option '--s' is ambiguous; possibilities: '--sync' '--strict'"},
        Case{"UnscaledWithFactor",
             {"--unscaled", "in", "out", "2"},
             Action::bad_usage,
             "--unscaled and a factor ('2') cannot be combined"},
        Case{"UnscaledAfterTheFactor", {"in", "out", "-0.5", "--unscaled"}, Action::bad_usage, "cannot be combined"},
        // Help and version need no arguments to refuse.
        Case{"UnscaledWithFactorAndHelp", {"--unscaled", "in", "out", "2", "-h"}, Action::show_help, ""},
        Case{"ValueOnUnscaled", {"--unscaled=1", "in", "out"}, Action::bad_usage, "takes no value"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// "--threads" takes the next argument, "3", as its value; "-2" after the output is a dashed number
// and so the factor, not an option, which comes out as norm -2.
TEST(Args, OptionsAnywhereAndValuesInEitherForm) {
    const ParsedCommandLine parsed = parse({"--threads", "3", "in", "--byte-order=big", "out", "--sync", "-2"});
    ASSERT_EQ(parsed.action, Action::run);
    EXPECT_EQ(parsed.arguments.input, "in");
    EXPECT_EQ(parsed.arguments.output, "out");
    EXPECT_EQ(parsed.arguments.norm, -2.0f);
    EXPECT_EQ(parsed.arguments.threads, 3u);
    EXPECT_EQ(parsed.arguments.byte_order, RODALUME_BYTE_ORDER_BIG);
    EXPECT_TRUE(parsed.arguments.sync);
}

// "--unsc" is a unique prefix of --unscaled; with it no factor is recorded, so norm stays unset.
TEST(Args, UnscaledAndStrictParsed) {
    const ParsedCommandLine plain = parse({"in", "out"});
    EXPECT_FALSE(plain.arguments.unscaled);
    EXPECT_FALSE(plain.arguments.strict);
    const ParsedCommandLine parsed = parse({"in", "--strict", "out", "--unsc"});
    ASSERT_EQ(parsed.action, Action::run) << parsed.error;
    EXPECT_TRUE(parsed.arguments.unscaled);
    EXPECT_TRUE(parsed.arguments.strict);
    EXPECT_FALSE(parsed.arguments.norm);
}

// The error for an unknown long option, with the nearest option when one is
// near: one or two slips (a letter missing, extra, wrong or two swapped), at
// most one in a short name.
// Every option reaches the library's options, the reserved words left zero
// (the library refuses any other).
TEST(Args, EveryOptionReachesTheLibrarysOptions) {
    // The factor 0.5 and a water level of 40 dB together, since only --unscaled excludes a factor.
    const ParsedCommandLine parsed =
        parse({"--threads=3", "--byte-order=big", "--sync", "--strict", "--water-level=40", "in", "out", "0.5"});
    ASSERT_EQ(parsed.action, Action::run);
    const rodalume_options options = options_of(parsed.arguments);
    EXPECT_EQ(options.factor, 0.5f);
    EXPECT_EQ(options.unscaled, 0);
    // The flag is set by the option's presence, and the decibels travel beside it in
    // water_level_db.
    EXPECT_EQ(options.water_level, 1);
    EXPECT_EQ(options.water_level_db, 40.0);
    EXPECT_EQ(options.threads, 3u);
    EXPECT_EQ(options.byte_order, RODALUME_BYTE_ORDER_BIG);
    EXPECT_EQ(options.sync, 1);
    EXPECT_EQ(options.strict, 1);
    // Every reserved word must be zero, or the library refuses the options.
    for (const std::uint64_t word : options.reserved) EXPECT_EQ(word, 0u);
    // Without a factor, --unscaled gives a factor of exactly 1, and the water level stays off when
    // it is not asked for.
    const rodalume_options unscaled = options_of(parse({"--unscaled", "in", "out"}).arguments);
    EXPECT_EQ(unscaled.unscaled, 1);
    EXPECT_EQ(unscaled.factor, 1.0f);
    EXPECT_EQ(unscaled.water_level, 0);
}

// Each row is a mistyped option and the name it should suggest; an empty suggestion means the
// message must stop after the option's name.
TEST(Args, UnknownLongOptionSuggestsTheNearest) {
    struct Typed {
        const char* argument;
        const char* suggestion;  // empty: none
    };
    for (const Typed& t :
         {Typed{"--water-levl=3", "water-level"}, Typed{"--waterlevel", "water-level"}, Typed{"--snyc", "sync"},
          Typed{"--jsno", "json"}, Typed{"--threadss=2", "threads"}, Typed{"--no-porgress", "no-progress"},
          Typed{"--stirct", "strict"}, Typed{"--unscaeld", "unscaled"}, Typed{"--hepl", "help"}, Typed{"--bogus", ""},
          Typed{"--x", ""}, Typed{"--jason-out", ""}, Typed{"--progressive", ""}}) {
        const ParsedCommandLine parsed = parse({t.argument, "in", "out"});
        std::string name = t.argument;
        // The message names the option without its "=value"; with no '=', find gives npos and
        // substr keeps the whole argument.
        name = name.substr(0, name.find('='));
        std::string expected = "unrecognized option '" + name + "'";
        // A non-empty suggestion adds the "did you mean" part to the exact message expected.
        if (*t.suggestion) expected += std::string("; did you mean '--") + t.suggestion + "'?";
        EXPECT_EQ(parsed.action, Action::bad_usage) << t.argument;
        EXPECT_EQ(parsed.error, expected);
    }
}

// After "--" even "--help" and "-x" are positional: they become the input and output names, and
// the run goes ahead.
TEST(Args, AfterDashDashEverythingIsPositional) {
    const ParsedCommandLine parsed = parse({"--", "--help", "-x"});
    ASSERT_EQ(parsed.action, Action::run);
    EXPECT_EQ(parsed.arguments.input, "--help");
    EXPECT_EQ(parsed.arguments.output, "-x");
}

// Spaces around the number are accepted, but anything else left over is refused; "1e999" overflows
// to infinity, "1e-50" underflows to 0, and hexadecimal "0x1p-2" reads as 0.25.
TEST(Args, FactorIsANumberAsAWhole) {
    struct Factor {
        const char* text;
        bool accepted;
        float value;
    };
    for (const Factor& f : {Factor{"2", true, 2.0f}, Factor{"  2  ", true, 2.0f}, Factor{"-2", true, -2.0f},
                            Factor{"0.1", true, 0.1f}, Factor{"inf", true, INFINITY}, Factor{"1e999", true, INFINITY},
                            Factor{"0x1p-2", true, 0.25f}, Factor{"1e-50", true, 0.0f}, Factor{"", false, 0},
                            Factor{"abc", false, 0}, Factor{"2 3", false, 0}, Factor{"1,5", false, 0}}) {
        const auto parsed = parse_factor(f.text);
        ASSERT_EQ(parsed.has_value(), f.accepted) << "'" << f.text << "'";
        if (f.accepted) {
            EXPECT_EQ(*parsed, f.value) << "'" << f.text << "'";
        }
    }
    // NaN equals nothing, itself included, so it is checked with isnan rather than by a row of the
    // table.
    EXPECT_TRUE(std::isnan(*parse_factor("nan")));
}

}  // namespace
}  // namespace rodalume_tool
