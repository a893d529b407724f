#include "temporary_name.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace rodalume {

namespace {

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

// Whether the run's output is in place: a signal from then on must not
// end the run as a failure.
std::atomic<bool> output_committed{false};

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
    PendingName& pending = pending_name_of(file);
    pending.pending.store(false);
    pending.directory = directory_fd;
    const std::size_t length = std::min(name.size(), sizeof pending.name - 1);
    std::memcpy(pending.name, name.data(), length);
    pending.name[length] = '\0';
    pending.pending.store(true);
}

void forget_temporary_name(TemporaryFile file) { pending_name_of(file).pending.store(false); }

void note_output_committed(bool committed) { output_committed.store(committed); }

bool remove_temporary_files_for_signal() {
    const int saved_errno = errno;
    for (PendingName& pending : pending_names) {
        if (pending.pending.load()) unlinkat(pending.directory, pending.name, 0);
    }
    errno = saved_errno;
    return output_committed.load();
}

}  // namespace rodalume
