// Input that can be read only once (a pipe, a terminal, a file whose size the
// system does not report) copied to an unnamed temporary file, which the two
// passes then read like any regular file: memory stays bounded whatever the
// length of the stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "failure.h"
#include "temporary_name.h"

namespace rodalume {

// What the copy shares with the rest of a run; every member may be null.
struct SpoolSettings {
    // Kept up to date with the bytes copied, for a progress display.
    std::atomic<std::uint64_t>* bytes_copied = nullptr;
    // Where the copy's name is recorded for the instant it has one.
    TemporaryNames* names = nullptr;
    // Once set, the copy stops within a fraction of a second, even while the
    // stream sends nothing or has no writer yet, and fails as cancelled.
    const std::atomic<bool>* cancelled = nullptr;
};

// The directory the spool goes in: $TMPDIR when it is set and not empty,
// otherwise /tmp.
std::string spool_directory();

// Reads `fd` to its end into a new unnamed file in spool_directory(), which
// has no name to leave behind. On success `spool_fd` is that file, open for
// reading, and `bytes` its length. A failure to read names `path` as the
// input; a failure to write names the spool's directory.
MaybeFailure spool_input(int fd, const std::string& path, int& spool_fd, std::uint64_t& bytes,
                         const SpoolSettings& settings = {});

}  // namespace rodalume
