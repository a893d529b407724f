/*
 * Copies an input read from a descriptor into an unnamed temporary file in TMPDIR or /tmp, in
 * blocks of 1 MiB, and counts the bytes copied. Write failures name the directory; read failures
 * name the input's path.
 */
#include "input_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "spectrum_file.h"

namespace rodalume {

namespace {

Failure spool_failure(const std::string& directory, int error_number) {
    return Failure{directory, "cannot write a temporary copy of the input: " + errno_failure(directory, error_number).cause};
}

// An unnamed file needs O_TMPFILE, which some file systems lack; there a
// named file is made and unlinked at once.
int create_unnamed_file(const std::string& directory) {
    const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only EOPNOTSUPP or EISDIR (O_TMPFILE unsupported there) lead to the named file; any other
    // failure returns -1 with errno set.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
    std::string name = directory + "/.rodalume-spool.XXXXXX";
    const int named = mkostemp(name.data(), O_CLOEXEC);
    // Once unlinked, the file is reachable only through the descriptor and disappears when that
    // closes.
    if (named >= 0) unlink(name.c_str());
    return named;
}

Outcome write_all(int fd, const unsigned char* bytes, std::size_t length, const std::string& directory) {
    while (length > 0) {
        const ssize_t put = write(fd, bytes, length);
        if (put < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it is reported as EIO.
        if (put <= 0) return spool_failure(directory, put < 0 ? errno : EIO);
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
    return std::nullopt;
}

}  // namespace

std::string spool_directory() {
    const char* directory = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return directory && *directory ? directory : "/tmp";
}

Outcome spool_input(int fd, const std::string& path, int& spool_fd, std::uint64_t& bytes) {
    const std::string directory = spool_directory();
    spool_fd = create_unnamed_file(directory);
    // From here on spool_fd is the caller's: it stays open even when a later read or write fails.
    if (spool_fd < 0) return spool_failure(directory, errno);
    constexpr std::size_t block = std::size_t{1} << 20;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[block]);
    bytes = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer.get(), block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return read_failure(path, errno);
        // End of input: `bytes` holds the total, and the spool's offset is at its end.
        if (got == 0) return std::nullopt;
        if (auto failure = write_all(spool_fd, buffer.get(), static_cast<std::size_t>(got), directory)) return failure;
        bytes += static_cast<std::uint64_t>(got);
    }
}

}  // namespace rodalume
