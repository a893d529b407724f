// Input that can be read only once (a pipe, a terminal, a file whose size the
// system does not report) copied to an unnamed temporary file, which the two
// passes then read like any regular file: memory stays bounded whatever the
// length of the stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "failure.h"

namespace rodalume {

// The directory the spool goes in: $TMPDIR when it is set and not empty,
// otherwise /tmp.
std::string spool_directory();

// Reads `fd` to its end into a new unnamed file in spool_directory(), which
// has no name to leave behind. On success `spool_fd` is that file, open for
// reading, and `bytes` its length. A failure to read names `path` as the
// input; a failure to write names the spool's directory. When given,
// `bytes_copied` is kept up to date as the copy goes, for a progress display.
Outcome spool_input(int fd, const std::string& path, int& spool_fd, std::uint64_t& bytes,
                    std::atomic<std::uint64_t>* bytes_copied = nullptr);

}  // namespace rodalume
