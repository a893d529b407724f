#include "signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "files/temporary_name.h"

namespace rodalume {

namespace {

// Every signal whose default action ends the process and that can be caught;
// the real-time signals are added where they are installed.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,   SIGBUS, SIGFPE,
                                  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// A fault would only come back if the handler returned.
bool is_fault(int signal_number) {
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
           signal_number == SIGFPE || signal_number == SIGTRAP || signal_number == SIGSYS;
}

std::atomic<std::size_t> progress_line_length{0};

// As the progress meter erases its line: spaces over it, between carriage returns.
void erase_progress_line() {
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

extern "C" void clean_up_and_reraise(int signal_number) {
    const int saved_errno = errno;
    const bool committed = remove_temporary_files_for_signal();
    erase_progress_line();
    errno = saved_errno;
    if (committed && !is_fault(signal_number)) return;
    signal(signal_number, SIG_DFL);
    // Held until the handler returns, then ends the process by its default.
    raise(signal_number);
}

void install_handler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = clean_up_and_reraise;
    // A signal let through once the output is in place must not fail the
    // writes of the lines still to print.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    auto take_over = [&](int s) {
        struct sigaction previous;
        if (sigaction(s, nullptr, &previous) != 0) return;
        const bool is_default = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL;
        if (is_default) sigaction(s, &action, nullptr);
    };
    for (int s : ending_signals) take_over(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) take_over(s);
}

}  // namespace

void take_over_ending_signals() {
    static std::once_flag done;
    std::call_once(done, install_handler);
}

void remember_progress_line(std::size_t length) { progress_line_length.store(length); }

}  // namespace rodalume
