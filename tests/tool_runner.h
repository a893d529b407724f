// Running the built tool as a user would: a child process with its own
// arguments, working directory and standard streams, in a scratch directory
// that the test owns and removes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "float_bits.h"

namespace rodalume_test {

struct RunResult {
    // The exit status, or -1 when a signal ended the process (see `signal`).
    int status = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

struct RunOptions {
    // Where the tool runs; relative paths in its arguments start here.
    std::string directory = ".";
    // Runs in the child just before exec, after standard input, output and
    // error have been set up, so it can replace or close any of them. It must
    // only make async-signal-safe calls; die_in_child() reports a failure.
    std::function<void()> child_setup;
    // Fed to the tool's standard input through a pipe; without it the tool
    // reads /dev/null.
    std::optional<std::string> stdin_data;
};

// Runs the tool with `arguments` (not counting its own name).
RunResult run_tool(const std::vector<std::string>& arguments, const RunOptions& options = {});

// Ends a child whose setup failed with a status no tool run gives (127).
[[noreturn]] void die_in_child(const char* what);

std::string words_to_bytes(const std::vector<float>& words);

using test_bits::bits_of;
using test_bits::float_of;

// A fresh directory under $TMPDIR (or /tmp), removed with all its content.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string path(const std::string& name) const { return path_ + "/" + name; }

    void write_bytes(const std::string& name, const std::string& bytes) const;
    void write_words(const std::string& name, const std::vector<float>& words) const;
    std::string read_bytes(const std::string& name) const;
    // The file's whole words; a trailing partial word makes the test fail.
    std::vector<float> read_words(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Permission bits (07777) of the file a name leads to, links followed.
    mode_t mode(const std::string& name) const;

    // The entries of the directory (or of a subdirectory), sorted, without
    // "." and "..": the tool's temporary files start with '.', so a listing
    // is the proof that none was left behind.
    std::vector<std::string> entries(const std::string& subdirectory = "") const;

    RunResult run(const std::vector<std::string>& arguments, RunOptions options = {}) const;

private:
    std::string path_;
};

// What the tool writes and prints, from the tests' one oracle
// (independent_reciprocal.h); the randomized comparison checks the tool
// against it over every kind of word, and the command-line cases take their
// expected output from it. Defined in random_compare_test.cpp.
struct ReferenceRun {
    std::vector<float> words;
    std::string out;  // exactly what a complete run prints
};
// With `water_level_db`, as the tool runs with --water-level=DB.
ReferenceRun reference_run(const std::vector<float>& input, std::optional<float> factor,
                           std::optional<double> water_level_db = std::nullopt);

// The factor as the tool reads it: the decimal conversion to double, rounded
// to single precision.
float factor_value(const std::string& text);

// Empty when the two spectra agree word for word, bit for bit (any NaN
// matching any NaN); otherwise where and how they first differ.
std::string first_difference(const std::vector<float>& expected, const std::vector<float>& actual);

}  // namespace rodalume_test
