// A private scratch directory for the fuzzing harnesses: the working directory
// while one input runs, and emptied before each. The harnesses only ever pass
// the tool names without a slash, so every file it touches lies in here.
#pragma once

#include <string>

namespace rodalume_fuzz {

// The scratch directory, empty, as the working directory for the lifetime
// of this object; the fuzzing engine's own relative paths work again after.
class InScratchDirectory {
public:
    InScratchDirectory();
    ~InScratchDirectory();
    InScratchDirectory(const InScratchDirectory&) = delete;
    InScratchDirectory& operator=(const InScratchDirectory&) = delete;

private:
    int previous_directory_;
};

void write_file(const std::string& name, const void* bytes, std::size_t size);

// The whole file, or empty when it cannot be read.
std::string read_file(const std::string& name);

// Sends the tool's own lines to /dev/null, keeping standard error for reports.
void silence_standard_output();

// Makes the file `name` standard input, so that an input named "-" is read
// from it instead of waiting on the fuzzing engine's terminal.
void standard_input_from(const std::string& name);

}  // namespace rodalume_fuzz
