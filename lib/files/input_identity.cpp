#include "input_identity.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace rodalume {

namespace {

// Whether a write now would give the file a change time later than
// `status`'s. The kernel stamps files from the coarse clock, truncated to
// the filesystem's granularity; a change time of a whole second is taken as
// that of a filesystem that keeps only seconds.
bool clock_is_past(const struct stat& status) {
    timespec now;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return true;
    const timespec& changed = status.st_ctim;
    const long granularity_seconds = changed.tv_nsec == 0 ? 1 : 0;
    if (now.tv_sec != changed.tv_sec + granularity_seconds) return now.tv_sec > changed.tv_sec + granularity_seconds;
    return granularity_seconds == 0 ? now.tv_nsec > changed.tv_nsec : true;
}

}  // namespace

bool operator==(const InputIdentity& a, const InputIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.change_seconds == b.change_seconds &&
           a.change_nanoseconds == b.change_nanoseconds;
}

InputIdentity identity_of(const struct stat& status) {
    InputIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.change_seconds = status.st_ctim.tv_sec;
    identity.change_nanoseconds = status.st_ctim.tv_nsec;
    return identity;
}

int take_identity(int fd, struct stat& status, InputIdentity& identity) {
    // Bounded: a clock set back, or a change time in the future, is waited
    // out for 1.1 s at most (and then taken as it is).
    for (int wait = 0;; ++wait) {
        if (fstat(fd, &status) != 0) return errno;
        if (clock_is_past(status) || wait == 1100) break;
        usleep(1000);
    }
    identity = identity_of(status);
    return 0;
}

MaybeFailure identity_changed(const std::string& path, const InputIdentity& before, const InputIdentity& now) {
    if (now == before) return std::nullopt;
    if (now.size < before.size && now.device == before.device && now.inode == before.inode) {
        return Failure{FailureKind::input, path, "the file shrank while it was being read"};
    }
    return Failure{FailureKind::input, path, "the file changed while it was being read"};
}

MaybeFailure check_identity(int fd, const std::string& path, const InputIdentity& before) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
        return Failure{FailureKind::input, path, "cannot read the input: " + error_text(errno)};
    }
    return identity_changed(path, before, identity_of(status));
}

}  // namespace rodalume
