// The command line: `rodalume infile.fft outfile [norm]`.
#pragma once

#include <optional>
#include <string>

namespace rodalume {

// The two usage lines, printed as they always have been (spelling included),
// since scripts may match them.
extern const char* const usage_text;

struct Arguments {
    std::string input;
    std::string output;
    // The requested factor, rounded to single precision; empty when not given.
    std::optional<float> norm;
};

struct ParsedCommandLine {
    enum class Action { run, show_usage, bad_usage };
    Action action = Action::run;
    Arguments arguments;
    std::string error;  // with bad_usage: what was wrong
    bool error_needs_usage = false;  // with bad_usage: whether the usage text helps
};

ParsedCommandLine parse_command_line(int argc, const char* const* argv);

// A decimal number that makes up the whole text but for white space around
// it (nan, inf and hexadecimal forms included), rounded to single precision.
std::optional<float> parse_factor(const std::string& text);

}  // namespace rodalume
