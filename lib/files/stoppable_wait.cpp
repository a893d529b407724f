#include "stoppable_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace rodalume {

namespace {

// A fifth of the progress tick: a stop asked at a tick is seen well before
// the next one, and a wait costs next to no processor time.
constexpr int slice_milliseconds = 20;

bool stop_raised(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

}  // namespace

bool wait_until_ready(int fd, short events, const std::atomic<bool>* stop) {
    for (;;) {
        if (stop_raised(stop)) return false;
        pollfd ready{fd, events, 0};
        const int result = poll(&ready, 1, slice_milliseconds);
        // A descriptor poll cannot wait on is left to the read or write.
        if (result > 0 || (result < 0 && errno != EINTR)) return true;
    }
}

int open_without_blocking(const std::string& path, int flags, const std::atomic<bool>* stop, bool& stopped) {
    stopped = false;
    for (;;) {
        const int fd = open(path.c_str(), flags | O_NONBLOCK);
        // ENXIO: a FIFO that has no reader yet.
        if (fd >= 0 || (errno != ENXIO && errno != EINTR)) return fd;
        if (stop_raised(stop)) {
            stopped = true;
            return -1;
        }
        poll(nullptr, 0, slice_milliseconds);
    }
}

}  // namespace rodalume
