// What the tool says: the lines of a run on standard output, in their fixed
// formats, and messages on standard error in one form, "rodalume: WHERE: WHAT".
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "rodalume.h"

namespace rodalume_tool {

constexpr const char* program_name = "rodalume";

// "rodalume: MESSAGE", such as a run's "PATH: CAUSE".
void report_error(const std::string& message);
// A warning of the library's, worded as the tool prints it after
// "rodalume: FILE: warning: ": its fact, and the remedy in the tool's options
// when its cause has one.
std::string warning_message(const rodalume_warning& warning);
// The line of a warning about `where`, as printed, without its newline.
std::string warning_line(const std::string& where, const std::string& message);
void report_warning(const std::string& where, const std::string& message);
// Something the user asked for and may want to know about, not a fault.
void report_note(const std::string& message);

// The classic line "Norm = F": the requested factor once the output is open,
// the final factor once the run has planned.
void print_factor(float factor);
// The classic line of the peaks: the numerator's, then `peak`, the reciprocal's
// before scaling.
void print_peak(float peak);
void print_usage();                        // the classic usage lines, on standard output
void print_try_help();                     // after the error of a wrong command line, on standard error
void print_text(const std::string& text);  // such as the JSON object of --json
void print_help();                         // the synopsis, the options and the exit statuses
void print_version();

// Flushes standard output: the message of a failure ("standard output:
// CAUSE") if any line could not be written.
std::optional<std::string> finish_standard_output();

}  // namespace rodalume_tool
