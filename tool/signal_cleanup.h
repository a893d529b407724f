// What a signal that ends the tool cleans up first: the temporary files of
// the run that have a name (rodalume_cleanup_remove) and the progress line
// drawn on a terminal. The tool takes over every signal that ends a process
// by default and can be caught; signals the process ignores or handles
// already stay as they are. A signal that comes once the output is going in
// place lets the run end as it would have, with its status, rather than as a
// failure.
//
// The signals a program sends are held in every thread and taken on one
// thread of the tool's, which can wait for a progress line being drawn
// before it erases it, so that no line is drawn after the erase. Faults, and
// abort(), which come to the thread that made them, get a plain handler.
#pragma once

#include <cstddef>

#include "rodalume.h"

namespace rodalume_tool {

class ProgressMeter;

// Once per process, before any other thread starts: every thread started
// afterwards holds the signals too.
void take_over_ending_signals();

// The cleanup every run of the tool is given.
rodalume_cleanup* signal_cleanup();

// While it lives, a signal that ends the process stops `meter` first; and
// once output_in_place() is called, a signal lets the run end.
class RunUnderSignals {
public:
    explicit RunUnderSignals(ProgressMeter& meter);
    ~RunUnderSignals();
    RunUnderSignals(const RunUnderSignals&) = delete;
    RunUnderSignals& operator=(const RunUnderSignals&) = delete;

    void output_in_place();
};

// The progress line now on standard error, a terminal, is `length`
// characters long (0: none), for a fault to erase.
void remember_progress_line(std::size_t length);

}  // namespace rodalume_tool
