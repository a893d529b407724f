#include "progress.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "signal_cleanup.h"

namespace rodalume_tool {

namespace {

using namespace std::chrono_literals;

std::string duration_text(double seconds) {
    const auto whole = static_cast<unsigned long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    }
    return text;
}

// Progress is a courtesy: a standard error that cannot be written (a pipe
// whose reader has gone) must not end the run with SIGPIPE. The signal is
// held off in this thread and, if the write raised it, taken back.
void write_to_standard_error(const std::string& text) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The library's progress comes ten times a second; a line is due when its
// time is within half a tick.
constexpr auto tick_slack = 50ms;

}  // namespace

ProgressMeter::ProgressMeter(ProgressMode mode) {
    if (mode == ProgressMode::never) return;
    on_terminal_ = isatty(STDERR_FILENO) == 1;
    if (mode == ProgressMode::automatic && !on_terminal_) return;
    shown_ = true;
    // A terminal is redrawn four times a second; a log gets a line a second.
    interval_ = on_terminal_ ? Clock::duration(250ms) : Clock::duration(1s);
    next_draw_ = Clock::now() + (mode == ProgressMode::automatic ? Clock::duration(1s) : interval_);
}

ProgressMeter::~ProgressMeter() { stop(); }

void ProgressMeter::start_pass(int pass, int passes, std::uint64_t words_per_pass) {
    const std::lock_guard<std::timed_mutex> hold(lock_);
    done_ = 0;
    pass_ = pass == 0 ? copying_ : pass;
    if (passes != 0) passes_ = passes;
    words_per_pass_ = words_per_pass;
    pass_started_ = Clock::now();
}

void ProgressMeter::update(std::uint64_t done) {
    const std::lock_guard<std::timed_mutex> hold(lock_);
    done_ = done;
    // A pass's last line is drawn as it ends.
    if (!shown_ || stopped_ || pass_ == 0 || (pass_ != copying_ && done == words_per_pass_)) return;
    const Clock::time_point now = Clock::now();
    if (now + tick_slack < next_draw_) return;
    draw(now);
    // From the time the line was due, not the tick that drew it, so that the
    // lines keep their pace between ticks; after a stall, from now.
    next_draw_ = std::max(next_draw_ + interval_, now);
}

void ProgressMeter::end_pass(bool completed) {
    const std::lock_guard<std::timed_mutex> hold(lock_);
    if (!shown_ || stopped_) return;
    if (on_terminal_) {
        erase();
    } else if (completed && pass_ != copying_) {
        done_ = words_per_pass_;
        draw(Clock::now());
    }
    pass_ = 0;
}

void ProgressMeter::stop() {
    const std::lock_guard<std::timed_mutex> hold(lock_);
    stopped_ = true;
    erase();
}

void ProgressMeter::stop_for_signal() {
    // A line stuck on a standard error that takes nothing must not keep the
    // process from ending: the line is erased all the same.
    const bool held = lock_.try_lock_for(1s);
    stopped_ = true;
    erase();
    if (held) lock_.unlock();
}

std::string ProgressMeter::line(Clock::time_point now) const {
    const std::uint64_t done = done_;
    const double seconds = std::chrono::duration<double>(now - pass_started_).count();
    if (pass_ == copying_) {
        // The stream's length is known only at its end: no percent, no time left.
        const double mib = static_cast<double>(done) / (1 << 20);
        char text[128];
        const int length = std::snprintf(text, sizeof text, "rodalume: copying the input: %.1f MiB, %.1f MiB/s", mib,
                                         seconds > 0 ? mib / seconds : 0.0);
        return std::string(text, static_cast<std::size_t>(length));
    }
    const double words_per_second = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char text[160];
    int length = std::snprintf(text, sizeof text, "rodalume: pass %d of %d: %3u%%, %.1f MiB/s", pass_, passes_,
                               static_cast<unsigned>(100.0 * static_cast<double>(done) /
                                                     static_cast<double>(words_per_pass_ ? words_per_pass_ : 1)),
                               words_per_second * 4 / (1 << 20));
    std::string result(text, static_cast<std::size_t>(length));
    if (words_per_second > 0) {
        // Later passes read as much again; their speed is guessed from this one's.
        const double words_left = static_cast<double>(words_per_pass_ - done) +
                                  static_cast<double>(passes_ - pass_) * static_cast<double>(words_per_pass_);
        result += ", " + duration_text(words_left / words_per_second) + " left";
    }
    return result;
}

void ProgressMeter::draw(Clock::time_point now) {
    const std::string text = line(now);
    if (!on_terminal_) {
        write_to_standard_error(text + "\n");
        return;
    }
    // Spaces rather than a terminal's erase sequence, which not every terminal has.
    const std::size_t padding = drawn_length_ > text.size() ? drawn_length_ - text.size() : 0;
    write_to_standard_error("\r" + text + std::string(padding, ' '));
    drawn_length_ = text.size();
    remember_progress_line(drawn_length_);
}

void ProgressMeter::erase() {
    if (drawn_length_ == 0) return;
    remember_progress_line(0);
    write_to_standard_error("\r" + std::string(drawn_length_, ' ') + "\r");
    drawn_length_ = 0;
}

}  // namespace rodalume_tool
