/*
 * Parses the command line into a run's arguments or a request for usage, reading the optional
 * third argument as the factor.
 */
#include "args.h"

#include <cctype>
#include <cstdlib>

namespace rodalume {

const char* const usage_text =
    "useage: rodalume infile.fft outfile <norm> \n"
    "        where optional <norm> is a normalization factor \n";

std::optional<float> parse_factor(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtod skips leading white space itself; if it reads nothing (end == start), the text is no
    // number.
    const double value = std::strtod(start, &end);
    if (end == start) return std::nullopt;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    // Only trailing white space may remain: "2.5 " gives 2.5, "2.5x" is refused.
    if (*end != '\0') return std::nullopt;
    // Out of range values are still numbers: they round to infinity or zero.
    return static_cast<float>(value);
}

ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
    ParsedCommandLine parsed;
    // Fewer than two positional arguments shows usage without an error; more than three is an
    // error with usage.
    const int positional = argc - 1;
    if (positional < 2) {
        parsed.action = ParsedCommandLine::Action::show_usage;
        return parsed;
    }
    if (positional > 3) {
        parsed.action = ParsedCommandLine::Action::bad_usage;
        parsed.error = "too many arguments";
        parsed.error_needs_usage = true;
        return parsed;
    }
    parsed.arguments.input = argv[1];
    parsed.arguments.output = argv[2];
    if (positional == 3) {
        parsed.arguments.norm = parse_factor(argv[3]);
        if (!parsed.arguments.norm) {
            parsed.action = ParsedCommandLine::Action::bad_usage;
            // A bad factor is bad_usage without the usage text; input and output stay filled in.
            parsed.error = std::string("'") + argv[3] + "': the factor is not a number";
        }
    }
    return parsed;
}

}  // namespace rodalume
