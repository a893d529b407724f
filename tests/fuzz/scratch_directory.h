// A private scratch directory for the fuzzing harnesses: the working directory
// while one input runs, and emptied before each. The harnesses only ever pass
// the tool names without a slash, so every file it touches lies in here.
#pragma once

#include <signal.h>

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

// The calling thread's signal mask, put back when this object goes: a run
// whose output is in place holds every signal until the process ends, which
// in a harness it does not.
class SignalMaskKept {
public:
    SignalMaskKept() { pthread_sigmask(SIG_SETMASK, nullptr, &mask_); }
    ~SignalMaskKept() { pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }
    SignalMaskKept(const SignalMaskKept&) = delete;
    SignalMaskKept& operator=(const SignalMaskKept&) = delete;

private:
    sigset_t mask_;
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
