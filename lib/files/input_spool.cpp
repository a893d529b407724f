#include "input_spool.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "spectrum_file.h"
#include "stoppable_wait.h"

namespace rodalume {

namespace {

Failure spool_failure(const std::string& directory, int error_number) {
    return Failure{FailureKind::input, directory,
                   "cannot write a temporary copy of the input: " + error_text(error_number), error_number};
}

// An unnamed file where the file system makes them; elsewhere a named file,
// unlinked at once, its name recorded meanwhile so that a signal removes it.
int create_unnamed_file(const std::string& directory, TemporaryNames* names) {
    const int directory_fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0) return -1;
    TemporaryName record(names);
    std::string name;
    const int fd = create_temporary_file(directory_fd, "rodalume-spool", O_RDWR, 0600, record, name);
    const int error = errno;
    if (fd >= 0 && !name.empty()) {
        unlink((directory + "/" + name).c_str());
        record.forget();
    }
    close(directory_fd);
    errno = error;
    return fd;
}

MaybeFailure write_all(int fd, const unsigned char* bytes, std::size_t length, const std::string& directory) {
    while (length > 0) {
        const ssize_t put = write(fd, bytes, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return spool_failure(directory, put < 0 ? errno : EIO);
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
    return std::nullopt;
}

}  // namespace

std::string spool_directory() {
    const char* directory = std::getenv("TMPDIR");
    return directory && *directory ? directory : "/tmp";
}

MaybeFailure spool_input(int fd, const std::string& path, int& spool_fd, std::uint64_t& bytes,
                         const SpoolSettings& settings) {
    const std::string directory = spool_directory();
    spool_fd = create_unnamed_file(directory, settings.names);
    if (spool_fd < 0) return spool_failure(directory, errno);
    constexpr std::size_t block = std::size_t{1} << 20;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[block]);
    bytes = 0;
    for (;;) {
        // Read only once there is something to read: a read that waited
        // could not be stopped. A FIFO opened without blocking has no writer
        // yet until poll says so, and would read as empty.
        if (!wait_until_ready(fd, POLLIN, settings.cancelled)) return cancelled_failure(path);
        const ssize_t got = read(fd, buffer.get(), block);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return read_failure(path, errno);
        if (got == 0) return std::nullopt;
        if (auto failure = write_all(spool_fd, buffer.get(), static_cast<std::size_t>(got), directory)) return failure;
        bytes += static_cast<std::uint64_t>(got);
        if (settings.bytes_copied) settings.bytes_copied->store(bytes, std::memory_order_relaxed);
    }
}

}  // namespace rodalume
