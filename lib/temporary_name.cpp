#include "temporary_name.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

namespace rodalume {

namespace {

// Every signal whose default action ends the process and that can be caught;
// the real-time signals are added where they are installed.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,   SIGBUS, SIGFPE,
                                  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// What the handler removes, for each kind of temporary file: plain storage,
// since a handler may only make async-signal-safe calls, published by an
// atomic flag.
struct PendingName {
    int directory = -1;
    char name[PATH_MAX];
    std::atomic<bool> pending{false};
};
PendingName pending_names[2];

PendingName& pending_name_of(TemporaryFile file) { return pending_names[file == TemporaryFile::output ? 0 : 1]; }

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

extern "C" void remove_temporary_and_reraise(int signal_number) {
    const int saved_errno = errno;
    for (PendingName& pending : pending_names) {
        if (pending.pending.load()) unlinkat(pending.directory, pending.name, 0);
    }
    erase_progress_line();
    errno = saved_errno;
    signal(signal_number, SIG_DFL);
    // Held until the handler returns, then ends the process by its default.
    raise(signal_number);
}

void install_handler() {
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

// Called from the main thread and from the progress meter's.
void take_over_default_signals() {
    static std::once_flag done;
    std::call_once(done, install_handler);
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

std::string hidden_temporary_name(const std::string& name) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    std::string hidden = "." + name.substr(0, 200) + ".";
    for (int k = 0; k < 6; ++k) hidden += alphabet[pick(entropy)];
    return hidden;
}

void remember_temporary_name(TemporaryFile file, int directory_fd, const std::string& name) {
    take_over_default_signals();
    PendingName& pending = pending_name_of(file);
    pending.pending.store(false);
    pending.directory = directory_fd;
    const std::size_t length = std::min(name.size(), sizeof pending.name - 1);
    std::memcpy(pending.name, name.data(), length);
    pending.name[length] = '\0';
    pending.pending.store(true);
}

void forget_temporary_name(TemporaryFile file) { pending_name_of(file).pending.store(false); }

void remember_progress_line(std::size_t length) {
    if (length != 0) take_over_default_signals();
    progress_line_length.store(length);
}

}  // namespace rodalume
