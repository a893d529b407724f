#include "temporary_name.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace rodalume {

namespace {

// Every signal whose default action ends the process and that can be caught;
// the real-time signals are added where they are installed.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,   SIGBUS, SIGFPE,
                                  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// What the handler removes: plain storage, since a handler may only make
// async-signal-safe calls, published by an atomic flag.
int pending_directory = -1;
char pending_name[NAME_MAX + 1];
std::atomic<bool> pending{false};

extern "C" void remove_temporary_and_reraise(int signal_number) {
    if (pending.load()) unlinkat(pending_directory, pending_name, 0);
    signal(signal_number, SIG_DFL);
    // Held until the handler returns, then ends the process by its default.
    raise(signal_number);
}

void take_over_default_signals() {
    static bool done = false;
    if (done) return;
    done = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temporary_and_reraise;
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

SignalsDeferred::SignalsDeferred() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
}

SignalsDeferred::~SignalsDeferred() {
    if (!held_to_the_end_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void remember_temporary_name(int directory_fd, const std::string& name) {
    take_over_default_signals();
    pending.store(false);
    pending_directory = directory_fd;
    const std::size_t length = std::min(name.size(), sizeof pending_name - 1);
    std::memcpy(pending_name, name.data(), length);
    pending_name[length] = '\0';
    pending.store(true);
}

void forget_temporary_name() { pending.store(false); }

}  // namespace rodalume
