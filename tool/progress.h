// Progress of a run's passes on standard error, for people waiting on a long
// run: pass, percent, MiB/s and time left; and before them, while a stream is
// copied and its length is not yet known, the bytes copied and their rate.
//
// The passes only add each finished chunk's word count to an atomic counter;
// a thread of the meter's own reads it and draws, at most a few times a
// second, so the passes never wait on it. On a terminal the line is redrawn
// in place and erased at the end; elsewhere (with --progress) it is a plain
// line each second, as in a log.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "args.h"

namespace rodalume {

class ProgressMeter {
public:
    // Shows nothing with `never`, or with `automatic` unless standard error is
    // a terminal, and then only once a second has passed.
    ProgressMeter(ProgressMode mode, int passes);
    ~ProgressMeter();  // as stop()
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    // Where the copy counts its bytes and the passes their finished words;
    // null when nothing is shown.
    std::atomic<std::uint64_t>* counter() { return drawer_.joinable() ? &done_ : nullptr; }

    // The copy of a stream, before the passes; end it with end_pass().
    void start_copy();
    // How many passes the run makes, once it knows (2 until then).
    void set_passes(int passes);
    void start_pass(int pass, std::uint64_t words_per_pass);
    // Before anything else is printed: erases the line on a terminal; as
    // plain lines, ends a pass that `completed` with its final line.
    void end_pass(bool completed);
    // Stops drawing and erases the line. Safe to call more than once.
    void stop();

private:
    using Clock = std::chrono::steady_clock;

    void draw_until_stopped(Clock::duration first_delay, Clock::duration interval);
    std::string line(Clock::time_point now) const;
    void draw(Clock::time_point now);  // with lock_ held
    void erase();                      // with lock_ held

    std::uint64_t words_per_pass_ = 0;
    int passes_;
    bool on_terminal_ = false;
    std::atomic<std::uint64_t> done_{0};  // bytes copied, or words of the pass

    std::mutex lock_;
    std::condition_variable stopping_changed_;
    bool stopping_ = false;
    int pass_ = 0;  // 0 between passes: nothing to draw; copying_ before them
    static constexpr int copying_ = -1;
    Clock::time_point pass_started_;
    std::size_t drawn_length_ = 0;  // of the line now on the terminal
    std::thread drawer_;
};

}  // namespace rodalume
