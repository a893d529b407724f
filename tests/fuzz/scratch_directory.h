// A private scratch directory for the fuzzing harnesses, made the working
// directory once, and emptied before each input. The harnesses only ever pass
// the tool names without a slash, so every file it touches lies in here.
#pragma once

#include <string>

namespace rodalume_fuzz {

// Creates the directory and moves into it on the first call.
void enter_scratch_directory();

// Removes every file in the scratch directory.
void empty_scratch_directory();

void write_file(const std::string& name, const void* bytes, std::size_t size);

// The whole file, or empty when it cannot be read.
std::string read_file(const std::string& name);

// Sends the tool's own lines to /dev/null, keeping standard error for reports.
void silence_standard_output();

}  // namespace rodalume_fuzz
