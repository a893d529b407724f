// What the tool says: the lines of a run on standard output, in their fixed
// formats, and messages on standard error in one form, "rodalume: WHERE: WHAT".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "files/failure.h"

namespace rodalume {

constexpr const char* program_name = "rodalume";

void report(const Failure& failure);
void report_error(const std::string& message);
void report_warning(const std::string& where, const std::string& message);
// Something the user asked for and may want to know about, not a fault.
void report_note(const std::string& message);

// Every warning printed since the last call, each as printed, without its
// newline: the one list a run's JSON object takes its warnings from.
std::vector<std::string> take_warnings();

void print_norm(float norm);
void print_peak(float peaknum, float peakout);
void print_usage();  // the classic usage lines, on standard output
void print_try_help();  // after the error of a wrong command line, on standard error
void print_text(const std::string& text);  // such as the JSON object of --json
void print_help();     // the synopsis, the options and the exit statuses
void print_version();

// Flushes standard output: a failure if any line could not be written.
Outcome finish_standard_output();

}  // namespace rodalume
