// Which file an input is and when it last changed, as the system tells it:
// its device, inode, size and change time. A write to the file, a change of
// its size, and any change of its status (chmod, chown, a link made or
// removed, a rename) moves its change time, which nothing but the kernel
// sets; so an identity taken when the input is opened and again just before
// the output is committed tells whether the input was written at any moment
// between, as far as the filesystem keeps change times (see the manual).
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "failure.h"

namespace rodalume {

struct InputIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t change_seconds = 0;
    std::int64_t change_nanoseconds = 0;
};

bool operator==(const InputIdentity& a, const InputIdentity& b);
inline bool operator!=(const InputIdentity& a, const InputIdentity& b) { return !(a == b); }

InputIdentity identity_of(const struct stat& status);

// The identity of the open file `fd`, `status` its status then: 0, or the
// error number. A change time on the clock's current tick would not move
// for a write later within that tick, so it waits (a few milliseconds, once
// per run at most) until the clock is past it and takes the status again.
int take_identity(int fd, struct stat& status, InputIdentity& identity);

// The failure of an input whose identity now differs from `before`:
// "the file shrank while it was being read" when it is smaller, "the file
// changed while it was being read" otherwise; none when it is the same.
MaybeFailure identity_changed(const std::string& path, const InputIdentity& before, const InputIdentity& now);

// The identity of `fd` now, compared with `before` by identity_changed().
MaybeFailure check_identity(int fd, const std::string& path, const InputIdentity& before);

}  // namespace rodalume
