// Progress of a run's passes on standard error, for people waiting on a long
// run: pass, percent, MiB/s and time left; and before them, while a stream is
// copied and its length is not yet known, the bytes copied and their rate.
//
// The library calls the tool's progress callback ten times a second from a
// thread of its own (see rodalume_progress); the meter draws from there when
// a line is due, so the passes never wait on it. On a terminal the line is
// redrawn in place and erased at the end; elsewhere (with --progress) it is a
// plain line each second, as in a log.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "args.h"

namespace rodalume_tool {

class ProgressMeter {
public:
    // Shows nothing with `never`, or with `automatic` unless standard error is
    // a terminal, and then only once a second has passed.
    explicit ProgressMeter(ProgressMode mode);
    ~ProgressMeter();  // as stop()
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    // Whether anything is shown at all; when not, the run needs no progress.
    bool shown() const { return shown_; }

    // Pass 0 is the copy of a stream, before the passes; end each with
    // end_pass(). `passes` is how many the run makes (0 for the copy).
    void start_pass(int pass, int passes, std::uint64_t words_per_pass);
    // The count of the pass so far (bytes copied, or words): draws when a
    // line is due.
    void update(std::uint64_t done);
    // Before anything else is printed: erases the line on a terminal; as
    // plain lines, ends a pass that `completed` with its final line.
    void end_pass(bool completed);
    // Erases the line and draws no more. Safe to call more than once.
    void stop();
    // As stop(), for the thread that ends the process on a signal: waits a
    // moment at most for a line being drawn.
    void stop_for_signal();

private:
    using Clock = std::chrono::steady_clock;

    std::string line(Clock::time_point now) const;
    void draw(Clock::time_point now);  // with lock_ held
    void erase();                      // with lock_ held

    bool shown_ = false;
    bool on_terminal_ = false;
    Clock::duration interval_{};

    std::timed_mutex lock_;
    bool stopped_ = false;
    int passes_ = 2;
    int pass_ = 0;  // 0 between passes: nothing to draw; copying_ before them
    static constexpr int copying_ = -1;
    std::uint64_t words_per_pass_ = 0;
    std::uint64_t done_ = 0;  // bytes copied, or words of the pass
    Clock::time_point pass_started_;
    Clock::time_point next_draw_;
    std::size_t drawn_length_ = 0;  // of the line now on the terminal
};

}  // namespace rodalume_tool
