/*
 * Turns the tool's argv into a ParsedCommandLine and then into library options. parse_command_line
 * reads the arguments once and sorts each one: it is positional, the end-of-options marker, a
 * short option, or a long option. A long option is resolved by full name or unique prefix through
 * find_option, and apply_option checks its value and stores it. After the loop the positional
 * arguments are checked as INFILE, OUTFILE and an optional NORM, unless help or version was asked
 * for. options_of then copies the Arguments into a rodalume_options started from the library's
 * defaults.
 */
#include "args.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

// RODALUME_MAX_THREADS as text, for the help and the messages.
#define RODALUME_DECIMAL(number) #number
// Two levels are needed so that RODALUME_MAX_THREADS is expanded before # turns it into text; with
// one level the help would show the macro's name, not its number.
#define RODALUME_AS_TEXT(number) RODALUME_DECIMAL(number)
#define MAX_THREADS_TEXT RODALUME_AS_TEXT(RODALUME_MAX_THREADS)

namespace rodalume_tool {

const char* const usage_text =
    "useage: rodalume infile.fft outfile <norm> \n"
    "        where optional <norm> is a normalization factor \n";

const char* const try_help_text = "Try 'rodalume --help' for more information.\n";

// One entry per option, a line or two each, within 80 columns.
const char* const help_text =
    "Usage: rodalume [OPTION]... INFILE OUTFILE [NORM]\n"
    "Write the reciprocal of the spectrum in INFILE to OUTFILE, scaled so that its\n"
    "peak magnitude is NORM (1 by default), and print the peak and the factor.\n"
    "\n"
    "Options:\n"
    "  --byte-order=ORDER  read and write words in ORDER: native (the default),\n"
    "                      big or little\n"
    "  --threads=N         use N threads, 1 to " MAX_THREADS_TEXT
    ", of which at most 8 run\n"
    "                      (default: one per core)\n"
    "  --sync              flush the output and its directory to stable storage\n"
    "  --water-level=DB    raise magnitudes more than DB decibels below the largest\n"
    "                      to that level before inverting them (DB: a decimal\n"
    "                      number, 0 or more)\n"
    "  --unscaled          write the plain reciprocal: the final factor is exactly 1\n"
    "                      (not with NORM)\n"
    "  --strict            end with status 3, the output not replaced, when a\n"
    "                      warning says the output is unusable: the causes\n"
    "                      nonfinite_output, infinite_peak, zero_factor,\n"
    "                      factor_not_finite, final_factor_zero,\n"
    "                      final_factor_not_finite, second_word_overflows,\n"
    "                      output_underflow and byte_order (as --json names them)\n"
    "  --json              print the run's figures as one JSON object instead of\n"
    "                      the usual lines\n"
    "  --progress          show progress on standard error, even if not a terminal\n"
    "  --no-progress       never show progress\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "  --                  end of options: what follows is positional\n"
    "Options may stand anywhere; an argument such as -2 is positional, not an\n"
    "option: NORM when it stands third. NORM is read by the standard decimal\n"
    "conversion (strtod), which also takes inf, nan and hexadecimal, as 0x1p3.\n"
    "INFILE '-' is standard input; a file named '-' is './-'.\n"
    "\n"
    "Exit status:\n"
    "  0  the output is complete, or this help, the version or the usage was shown\n"
    "  1  a file could not be read or written, the input is not a spectrum or\n"
    "     changed while it was read, or standard output could not be written\n"
    "  2  the command line was wrong; no file was touched\n"
    "  3  --strict, and a warning says the output is unusable; it was not replaced\n";

namespace {

// One value per option, shared by the long and short spellings, so apply_option handles both.
enum class Option {
    help,
    version,
    byte_order,
    threads,
    sync,
    json,
    progress,
    no_progress,
    water_level,
    unscaled,
    strict
};

// takes_value decides whether parse_command_line takes a value, from after '=' or from the next
// argument, or rejects any '='.
struct OptionName {
    const char* name;
    Option option;
    bool takes_value;
};

// The order matters twice: nearest_option keeps the first of equally near names, and an ambiguity
// message lists the matches in this order.
const OptionName option_names[] = {
    {"help", Option::help, false},
    {"version", Option::version, false},
    {"byte-order", Option::byte_order, true},
    {"threads", Option::threads, true},
    {"sync", Option::sync, false},
    {"json", Option::json, false},
    {"progress", Option::progress, false},
    {"no-progress", Option::no_progress, false},
    {"water-level", Option::water_level, true},
    {"unscaled", Option::unscaled, false},
    {"strict", Option::strict, false},
};

// The short forms, each standing alone (`-hV` is not both).
const OptionName short_options[] = {{"h", Option::help, false}, {"V", Option::version, false}};

const OptionName* find_short_option(const std::string& argument) {
    for (const OptionName& candidate : short_options) {
        // Compares from the second character, so only an exact "-h" or "-V" matches; "-hV"
        // compares "hV" with "h" and fails.
        if (argument.compare(1, std::string::npos, candidate.name) == 0) return &candidate;
    }
    return nullptr;
}

// The edit distance between `a` and `b` counting a swap of two neighbouring
// characters as one edit, as in the commonest typing slips (the optimal string
// alignment form of the Damerau-Levenshtein distance).
std::size_t typing_distance(const std::string& a, const std::string& b) {
    // d[i][j]: the distance between the first i characters of a and the first j of b.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Row and column zero hold the cost of deleting or inserting every character, the base case of
    // the recurrence.
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = d[i - 1][j - 1] + (a[i - 1] != b[j - 1]);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, substitution});
            // The transposition case: for "jsno" against "json" at i = j = 4, 'o' and 'n' match
            // crosswise, so d[4][4] = d[2][2] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The option nearest to the unknown `name`, or nullptr when none is near.
// Near means at most two slips, and at most one for every three characters
// typed (one for names shorter than six), so that a short word is never
// read as an unrelated option: "--bogus" suggests nothing, "--jsno" suggests
// "--json". The first of equally near options in the table wins.
const OptionName* nearest_option(const std::string& name) {
    // The number of slips allowed is the name's length over three, kept between 1 and 2: "bogus"
    // has 5 characters and gets 1, "water-levl" has 10 and gets 2.
    const std::size_t allowed = std::min<std::size_t>(2, std::max<std::size_t>(1, name.size() / 3));
    const OptionName* nearest = nullptr;
    // Starting one above the limit means a candidate is taken only when its distance is at most
    // `allowed`. The strict < keeps the earlier of two ties.
    std::size_t nearest_distance = allowed + 1;
    for (const OptionName& candidate : option_names) {
        const std::size_t distance = typing_distance(name, candidate.name);
        if (distance < nearest_distance) {
            nearest = &candidate;
            nearest_distance = distance;
        }
    }
    return nearest;
}

// The option that `name` names in full or as an unambiguous prefix.
const OptionName* find_option(const std::string& name, std::string& error) {
    std::vector<const OptionName*> found;
    for (const OptionName& candidate : option_names) {
        const std::string full = candidate.name;
        // An exact name wins at once, even if it is also the prefix of a longer name.
        if (full == name) return &candidate;
        // The caller never passes an empty name, which would be a prefix of every option. "--th"
        // matches only threads; "--s" matches sync and strict and is reported as ambiguous.
        if (full.compare(0, name.size(), name) == 0) found.push_back(&candidate);
    }
    if (found.size() == 1) return found[0];
    if (found.size() > 1) {
        error = "option '--" + name + "' is ambiguous; possibilities:";
        for (const OptionName* candidate : found) error += " '--" + std::string(candidate->name) + "'";
        return nullptr;
    }
    error = "unrecognized option '--" + name + "'";
    if (const OptionName* nearest = nearest_option(name)) {
        error += "; did you mean '--" + std::string(nearest->name) + "'?";
    }
    return nullptr;
}

// Case-sensitive: "Big" is rejected.
std::optional<rodalume_byte_order> parse_byte_order(const std::string& text) {
    if (text == "native") return RODALUME_BYTE_ORDER_NATIVE;
    if (text == "big") return RODALUME_BYTE_ORDER_BIG;
    if (text == "little") return RODALUME_BYTE_ORDER_LITTLE;
    return std::nullopt;
}

std::optional<unsigned> parse_threads(const std::string& text) {
    // strtoul would skip leading spaces and accept a sign, turning "-1" into a huge value.
    // Requiring a digit first rules out both.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    // errno is cleared so that a value too large for unsigned long, which strtoul reports as
    // ERANGE, can be told apart from one that fits.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > RODALUME_MAX_THREADS) return std::nullopt;
    return static_cast<unsigned>(value);
}

// A finite number of decibels, 0 or more, written in plain decimal (digits,
// a point, an exponent) with nothing around it.
std::optional<double> parse_water_level(const std::string& text) {
    // The character list keeps out inf, nan, hexadecimal (no 'x') and whitespace, all of which
    // strtod would otherwise take.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // *end catches text that strtod stops short of, such as "1e" or "2..5". isfinite rejects an
    // overflow like "1e400", which strtod turns into infinity.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

// Applies one option; false (with `error` set) when its value is bad.
bool apply_option(const OptionName& option, const std::string& value, ParsedCommandLine& parsed) {
    Arguments& arguments = parsed.arguments;
    switch (option.option) {
        case Option::help: parsed.action = ParsedCommandLine::Action::show_help; return true;
        case Option::version: parsed.action = ParsedCommandLine::Action::show_version; return true;
        case Option::sync: arguments.sync = true; return true;
        case Option::json: arguments.json = true; return true;
        case Option::progress: arguments.progress = ProgressMode::always; return true;
        case Option::no_progress: arguments.progress = ProgressMode::never; return true;
        case Option::unscaled: arguments.unscaled = true; return true;
        case Option::strict: arguments.strict = true; return true;
        case Option::byte_order:
            if (auto order = parse_byte_order(value)) {
                arguments.byte_order = *order;
                return true;
            }
            parsed.error = "invalid byte order '" + value + "' (native, big or little)";
            return false;
        case Option::threads:
            if (auto threads = parse_threads(value)) {
                arguments.threads = *threads;
                return true;
            }
            parsed.error = "invalid thread count '" + value + "' (a whole number from 1 to " MAX_THREADS_TEXT ")";
            return false;
        case Option::water_level:
            if (auto db = parse_water_level(value)) {
                arguments.water_level_db = *db;
                return true;
            }
            parsed.error = "invalid water level '" + value + "' (a finite number of decibels, 0 or more)";
            return false;
    }
    // Reached only for an Option value the switch does not list.
    return false;
}

// Takes the result by value and keeps its error text, so every failure path can return in one
// line.
ParsedCommandLine bad_usage(ParsedCommandLine parsed) {
    parsed.action = ParsedCommandLine::Action::bad_usage;
    return parsed;
}

}  // namespace

// Used both for NORM and, in parse_command_line, to tell a negative number from an option. strtod
// skips leading whitespace, and the loop below also allows trailing whitespace; any other leftover
// character makes it not a number.
std::optional<float> parse_factor(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start) return std::nullopt;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return std::nullopt;
    // Out of range values are still numbers: they round to infinity or zero.
    return static_cast<float>(value);
}

ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
    ParsedCommandLine parsed;
    std::vector<std::string> positional;
    bool options_ended = false;
    for (int k = 1; k < argc; ++k) {
        const std::string argument = argv[k];
        // The order of these tests matters. An empty argument reads '\0' at [0] and becomes
        // positional, so the empty-path check below catches it. "-" is standard input. The factor
        // test comes before any option handling, so "-2", "-inf" and "-0x1p3" are positional,
        // while "--" fails it and reaches the check below.
        if (options_ended || argument == "-" || argument[0] != '-' || parse_factor(argument)) {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (argument.compare(0, 2, "--") != 0) {
            if (const OptionName* option = find_short_option(argument)) {
                apply_option(*option, "", parsed);
                continue;
            }
            parsed.error = "invalid option '" + argument + "'";
            return bad_usage(parsed);
        }
        const auto equals = argument.find('=');
        // Takes the text between "--" and the first '=', or to the end when there is no '='. For
        // "--threads=4" that is "threads", of length equals - 2.
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        if (name.empty()) {
            parsed.error = "invalid option '" + argument + "' (no option name before '=')";
            return bad_usage(parsed);
        }
        const OptionName* option = find_option(name, parsed.error);
        if (!option) return bad_usage(parsed);
        std::string value;
        if (option->takes_value) {
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (k + 1 < argc) {
                // The next argument is taken as the value even when it starts with '-'. "--threads
                // --sync" therefore gives the value "--sync" and fails as a bad thread count.
                value = argv[++k];
            } else {
                parsed.error = "option '--" + std::string(option->name) + "' needs a value";
                return bad_usage(parsed);
            }
        } else if (equals != std::string::npos) {
            parsed.error = "option '--" + std::string(option->name) + "' takes no value";
            return bad_usage(parsed);
        }
        if (!apply_option(*option, value, parsed)) return bad_usage(parsed);
    }
    // Help and version skip the positional checks, so "rodalume --help" works without files. A bad
    // option anywhere still returns bad_usage from inside the loop first.
    if (parsed.action != ParsedCommandLine::Action::run) return parsed;

    // Too few arguments is not an error: it shows the usage, which the help lists under status 0.
    if (positional.size() < 2) {
        parsed.action = ParsedCommandLine::Action::show_usage;
        return parsed;
    }
    if (positional.size() > 3) {
        parsed.error = "too many arguments";
        return bad_usage(parsed);
    }
    parsed.arguments.input = positional[0];
    parsed.arguments.output = positional[1];
    // An empty path names no file; the system's words for it ("No such file
    // or directory", "Is a directory") would mislead.
    for (const auto& [path, what] : {std::pair{positional[0], "input"}, std::pair{positional[1], "output"}}) {
        if (path.empty()) {
            parsed.error = std::string("the ") + what + " path is empty";
            return bad_usage(parsed);
        }
    }
    if (positional.size() == 3) {
        parsed.arguments.norm = parse_factor(positional[2]);
        if (!parsed.arguments.norm) {
            parsed.error = "'" + positional[2] + "': the factor is not a number";
            return bad_usage(parsed);
        }
        // Checked after the loop, so --unscaled conflicts with NORM whichever comes first on the
        // command line.
        if (parsed.arguments.unscaled) {
            parsed.error = "--unscaled and a factor ('" + positional[2] + "') cannot be combined";
            return bad_usage(parsed);
        }
    }
    return parsed;
}

rodalume_options options_of(const Arguments& arguments) {
    rodalume_options options;
    rodalume_options_init(&options);
    // Without NORM the factor is 1. water_level stays off unless --water-level was given, and the
    // 0 dB fallback is then not used as a level.
    options.factor = arguments.norm.value_or(1.0f);
    options.unscaled = arguments.unscaled;
    options.water_level = arguments.water_level_db.has_value();
    options.water_level_db = arguments.water_level_db.value_or(0.0);
    options.threads = arguments.threads;
    options.byte_order = arguments.byte_order;
    options.sync = arguments.sync;
    options.strict = arguments.strict;
    return options;
}

}  // namespace rodalume_tool
