#include "input_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "spectrum_file.h"
#include "temporary_name.h"

namespace rodalume {

namespace {

Failure spool_failure(const std::string& directory, int error_number) {
    return Failure{FailureKind::input, directory, "cannot write a temporary copy of the input: " + error_text(error_number)};
}

// An unnamed file needs O_TMPFILE, which some file systems lack; there a
// named file is made and unlinked at once, its name recorded meanwhile so
// that a signal removes it.
int create_unnamed_file(const std::string& directory) {
    const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = directory + "/" + hidden_temporary_name("rodalume-spool");
        SignalsDeferred deferred;
        remember_temporary_name(TemporaryFile::spool, AT_FDCWD, name);
        const int named = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
        const int error = errno;
        if (named >= 0) unlink(name.c_str());
        forget_temporary_name(TemporaryFile::spool);
        errno = error;
        if (named >= 0 || error != EEXIST) return named;
    }
    return -1;
}

Outcome write_all(int fd, const unsigned char* bytes, std::size_t length, const std::string& directory) {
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

Outcome spool_input(int fd, const std::string& path, int& spool_fd, std::uint64_t& bytes,
                    std::atomic<std::uint64_t>* bytes_copied) {
    const std::string directory = spool_directory();
    spool_fd = create_unnamed_file(directory);
    if (spool_fd < 0) return spool_failure(directory, errno);
    constexpr std::size_t block = std::size_t{1} << 20;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[block]);
    bytes = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer.get(), block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return read_failure(path, errno);
        if (got == 0) return std::nullopt;
        if (auto failure = write_all(spool_fd, buffer.get(), static_cast<std::size_t>(got), directory)) return failure;
        bytes += static_cast<std::uint64_t>(got);
        if (bytes_copied) bytes_copied->store(bytes, std::memory_order_relaxed);
    }
}

}  // namespace rodalume
