// The names the tool's temporary files have while it runs, and their removal
// when a signal ends the process.
//
// The temporary output normally has no name at all until it is complete, so
// nothing is left whatever ends the process. It has one only where the
// filesystem refuses unnamed files, and for the instant between naming a
// finished file and renaming it over its destination. The copy of a stream
// (input_spool.h) likewise has a name only where unnamed files are refused,
// for the instant between making it and unlinking it. Both may have one at
// once. Such names are recorded here, for a program's signal handler to
// remove with remove_temporary_files_for_signal() (the library itself leaves
// every signal's disposition alone). SIGKILL cannot be caught.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

namespace rodalume {

// Holds back every signal that can be held, in the calling thread, while it
// lives: a signal then never sees a name that exists but is not recorded, or
// the reverse.
class SignalsDeferred {
public:
    SignalsDeferred();
    ~SignalsDeferred();
    SignalsDeferred(const SignalsDeferred&) = delete;
    SignalsDeferred& operator=(const SignalsDeferred&) = delete;

    // Keeps the signals held after this object is gone, until the process
    // ends: once the output is in place the run is done, and a signal must
    // not end it with the status of a failure. The caller must be the only
    // thread left, or the others must hold the signals too.
    void hold_to_the_end() { held_to_the_end_ = true; }

private:
    sigset_t previous_;
    bool held_to_the_end_ = false;
};

enum class TemporaryFile { output, spool };

// A hidden name for a temporary file beside `name` (".NAME.xxxxxx", with six
// random letters and digits), within NAME_MAX however long `name` is.
std::string hidden_temporary_name(const std::string& name);

// Records `name`, in the directory open as `directory_fd` (or relative to the
// working directory with AT_FDCWD), as the name of `file` to remove. Call
// with signals deferred, just before the name is made.
void remember_temporary_name(TemporaryFile file, int directory_fd, const std::string& name);

// Nothing to remove for `file` any more.
void forget_temporary_name(TemporaryFile file);

// Whether the run's output is in place (set once renamed or linked there,
// cleared when a new output is created).
void note_output_committed(bool committed);

// For a signal handler, async-signal-safe: removes every temporary file that
// has a name now, and tells whether the output is already in place, when a
// signal should no longer end the run as a failure.
bool remove_temporary_files_for_signal();

}  // namespace rodalume
