// What the tool says: the lines of a run on standard output, in their fixed
// formats, and messages on standard error in one form, "rodalume: WHERE: WHAT".
#pragma once

#include <cstdio>
#include <string>

#include "failure.h"

namespace rodalume {

constexpr const char* program_name = "rodalume";

void report(const Failure& failure);
void report_error(const std::string& message);
void report_warning(const std::string& where, const std::string& message);

void print_norm(float norm);
void print_peak(float peaknum, float peakout);
void print_usage(std::FILE* stream);
void print_help();     // the synopsis, the options and the exit statuses
void print_version();

// Flushes standard output: a failure if any line could not be written.
Outcome finish_standard_output();

}  // namespace rodalume
