// The command line: `rodalume [options] infile.fft outfile [norm]`.
//
// Long options may stand anywhere among the arguments and never count as one
// of the three positional ones; `--` ends the options; an argument with a
// single dash that is a number (such as -2) is positional, not an option: the
// factor when it stands third. -h and -V are the short forms of --help and
// --version. A single `-` is positional too: as INFILE it is standard input
// (the run refuses it as OUTFILE); a file named `-` is reached as `./-`.
#pragma once

#include <optional>
#include <string>

#include "rodalume.h"

namespace rodalume_tool {

// The two usage lines, printed as they always have been (spelling included),
// since scripts may match them, when too few arguments are given.
extern const char* const usage_text;

// The line that follows the error of a wrong command line.
extern const char* const try_help_text;

// What --help prints: the synopsis, the options, the exit statuses.
extern const char* const help_text;

// When to show progress on standard error: `automatic` on a terminal once a
// run has taken a second, `always` from the start, `never` not at all.
enum class ProgressMode { automatic, always, never };

struct Arguments {
    std::string input;
    std::string output;
    // The requested factor, rounded to single precision; empty when not given.
    std::optional<float> norm;
    rodalume_byte_order byte_order = RODALUME_BYTE_ORDER_NATIVE;
    unsigned threads = 0;  // 0: one per core; at most RODALUME_MAX_THREADS
    bool sync = false;
    bool json = false;  // print one JSON object instead of the classic lines
    ProgressMode progress = ProgressMode::automatic;
    // Decibels below the largest magnitude at which to set the water level;
    // empty: the plain reciprocal.
    std::optional<double> water_level_db;
    bool unscaled = false;  // the final factor is exactly 1; never with `norm`
    bool strict = false;    // a warning about the output fails the run (status 3)
};

struct ParsedCommandLine {
    enum class Action { run, show_usage, show_help, show_version, bad_usage };
    Action action = Action::run;
    Arguments arguments;
    std::string error;  // with bad_usage: what was wrong, a suggestion included
};

ParsedCommandLine parse_command_line(int argc, const char* const* argv);

// The library's options for a run of `arguments`: beside the parser, so that
// an option is read and handed on in one file.
rodalume_options options_of(const Arguments& arguments);

// A decimal number that makes up the whole text but for white space around
// it (nan, inf and hexadecimal forms included), rounded to single precision.
std::optional<float> parse_factor(const std::string& text);

}  // namespace rodalume_tool
