#include "signal_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "progress.h"

namespace rodalume_tool {

namespace {

// Every signal whose default action ends the process and that can be caught;
// the real-time signals are added where they are taken.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Signals that come to the thread that caused them, where holding them would
// not keep them off (abort() lets its own through): a handler takes them.
bool comes_to_its_thread(int signal_number) {
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL || signal_number == SIGFPE ||
           signal_number == SIGTRAP || signal_number == SIGSYS || signal_number == SIGABRT;
}

bool is_default(int signal_number) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) != 0) return false;
    return !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL;
}

rodalume_cleanup* cleanup = nullptr;

// What the signal thread looks at, under `run_lock`.
std::mutex run_lock;
ProgressMeter* run_meter = nullptr;
bool run_output_in_place = false;

std::atomic<std::size_t> progress_line_length{0};

// As the progress meter erases its line: spaces over it, between carriage
// returns; async-signal-safe, for a fault.
void erase_progress_line_for_fault() {
    static const char spaces[] = "                                                                ";
    std::size_t left = progress_line_length.exchange(0);
    if (left == 0) return;
    ssize_t ignored = write(STDERR_FILENO, "\r", 1);
    while (left > 0 && ignored >= 0) {
        const std::size_t some = std::min(left, sizeof spaces - 1);
        ignored = write(STDERR_FILENO, spaces, some);
        left -= some;
    }
    ignored = write(STDERR_FILENO, "\r", 1);
}

// Ends the process by `signal_number`'s default action, from this thread.
[[noreturn]] void end_by(int signal_number) {
    signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // not reached: every signal taken ends the process
}

extern "C" void clean_up_after_fault(int signal_number) {
    const int saved_errno = errno;
    rodalume_cleanup_remove(cleanup);
    erase_progress_line_for_fault();
    errno = saved_errno;
    // Held until the handler returns, then ends the process by its default.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void take_signals(sigset_t taken) {
    for (;;) {
        int signal_number = 0;
        if (sigwait(&taken, &signal_number) != 0) continue;
        bool let_the_run_end;
        {
            const std::lock_guard<std::mutex> hold(run_lock);
            if (run_meter) run_meter->stop_for_signal();
            let_the_run_end = rodalume_cleanup_remove(cleanup) != 0 || run_output_in_place;
        }
        if (!let_the_run_end) end_by(signal_number);
    }
}

void install() {
    cleanup = rodalume_cleanup_create();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = clean_up_after_fault;
    sigemptyset(&action.sa_mask);
    sigset_t taken;
    sigemptyset(&taken);
    const auto take_over = [&](int s) {
        if (!is_default(s)) return;
        if (comes_to_its_thread(s)) {
            sigaction(s, &action, nullptr);
        } else {
            sigaddset(&taken, s);
        }
    };
    for (int s : ending_signals) take_over(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) take_over(s);
    // Held first, so that the thread that takes them holds them too, as
    // sigwait() needs.
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &taken, &previous);
    try {
        std::thread(take_signals, taken).detach();
    } catch (const std::system_error&) {
        // No thread to take them on: the signals keep their default.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
}

}  // namespace

void take_over_ending_signals() {
    static std::once_flag done;
    std::call_once(done, install);
}

rodalume_cleanup* signal_cleanup() { return cleanup; }

RunUnderSignals::RunUnderSignals(ProgressMeter& meter) {
    const std::lock_guard<std::mutex> hold(run_lock);
    run_meter = &meter;
    run_output_in_place = false;
}

RunUnderSignals::~RunUnderSignals() {
    const std::lock_guard<std::mutex> hold(run_lock);
    run_meter = nullptr;
}

void RunUnderSignals::output_in_place() {
    const std::lock_guard<std::mutex> hold(run_lock);
    run_output_in_place = true;
}

void remember_progress_line(std::size_t length) { progress_line_length.store(length); }

}  // namespace rodalume_tool
