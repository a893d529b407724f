// What a signal that ends the tool cleans up first: the library's temporary
// files that have a name (see temporary_name.h) and the progress line drawn on
// a terminal. The tool takes over every signal that ends a process by default
// and can be caught; signals the process ignores or handles already stay as
// they are. A signal that comes once the output is in place lets the run end
// as it would have, with its status, rather than as a failure.
#pragma once

#include <cstddef>

namespace rodalume {

// Installs the handler, once per process.
void take_over_ending_signals();

// The progress line now on standard error, a terminal, is `length`
// characters long (0: none), for a signal to erase.
void remember_progress_line(std::size_t length);

}  // namespace rodalume
