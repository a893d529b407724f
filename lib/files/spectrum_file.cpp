#include "spectrum_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input_spool.h"
#include "socket_link.h"

namespace rodalume {

namespace {

const char* const shrank = "the file shrank while it was being read";

// Files in /proc and /sys report a size of 0 or of a page whatever their
// content, which only reading them to the end can tell.
bool in_pseudo_filesystem(int fd) {
    struct statfs system;
    if (fstatfs(fd, &system) != 0) return false;
    return system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC;
}

bool size_is_reported(int fd, const struct stat& status) { return status.st_size != 0 && !in_pseudo_filesystem(fd); }

bool is_null_device(const struct stat& status) {
    struct stat null_device;
    return S_ISCHR(status.st_mode) && stat("/dev/null", &null_device) == 0 && status.st_rdev == null_device.st_rdev;
}

// A copy of standard input (so that closing the input leaves descriptor 0 to
// the process), or -1 with `failure` set when there is none to read: closed,
// or, as the tool leaves a closed one, open on /dev/null for writing only.
int open_standard_input(const std::string& path, MaybeFailure& failure) {
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_WRONLY) {
        failure = Failure{FailureKind::input, path,
                          "cannot read the input: there is no standard input (it is closed, or open for writing only)"};
        return -1;
    }
    const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) failure = read_failure(path, errno);
    return fd;
}

void count_bytes(SpectrumInput& input, std::uint64_t bytes) {
    input.words = bytes / word_bytes;
    input.trailing_bytes = static_cast<unsigned>(bytes % word_bytes);
}

}  // namespace

Failure read_failure(const std::string& path, int error_number) {
    return Failure{FailureKind::input, path, "cannot read the input: " + error_text(error_number), error_number};
}

Failure changed_while_read(const SpectrumInput& input) {
    return Failure{FailureKind::input, input.path, "the file changed while it was being read"};
}

bool byte_order_differs(ByteOrder order) {
    const bool host_is_big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    switch (order) {
        case ByteOrder::native: return false;
        case ByteOrder::big: return !host_is_big;
        case ByteOrder::little: return host_is_big;
    }
    return false;
}

void swap_word_bytes(const float* from, float* to, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t word;
        std::memcpy(&word, &from[k], sizeof word);
        word = __builtin_bswap32(word);
        std::memcpy(&to[k], &word, sizeof word);
    }
}

SpectrumInput::~SpectrumInput() {
    if (fd >= 0) close(fd);
}

MaybeFailure count_fft(const std::string& path, SpectrumInput& input, const SpoolSettings& spool) {
    const bool standard_input = path == "-";
    input.path = standard_input ? "standard input" : path;
    if (standard_input) {
        MaybeFailure failure;
        input.fd = open_standard_input(input.path, failure);
        if (failure) return failure;
    } else {
        // Without blocking: a FIFO opened for reading would wait in open()
        // for its writer, where no one could stop the run; the copy waits
        // for it instead.
        input.fd = open_reaching_sockets(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (input.fd < 0) return read_failure(input.path, errno);
    }
    struct stat& status = input.at_open;
    if (fstat(input.fd, &status) != 0) return read_failure(input.path, errno);
    // A regular file is read as it always is (O_NONBLOCK may change the reads
    // of some network filesystems). The descriptor is the run's own, made by
    // open(): a socket reached through its descriptor, shared with its
    // holder, is never a regular file.
    if (!standard_input && S_ISREG(status.st_mode)) {
        const int flags = fcntl(input.fd, F_GETFL);
        if (flags == -1 || fcntl(input.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return read_failure(input.path, errno);
    }
    if (S_ISDIR(status.st_mode)) return read_failure(input.path, EISDIR);
    if (is_null_device(status)) return std::nullopt;
    // A device that is neither a terminal nor a pipe, such as /dev/zero, may
    // never end: copying it would fill the disk.
    if (S_ISCHR(status.st_mode) && !isatty(input.fd)) {
        return Failure{FailureKind::input, input.path, "cannot read the input: not a regular file or pipe"};
    }
    if (S_ISREG(status.st_mode) && size_is_reported(input.fd, status)) {
        // Taken again once the clock is past its change time, and the size
        // counted from it, so that the words read are those of this status.
        if (int error = take_identity(input.fd, status, input.identity)) return read_failure(input.path, error);
        // Standard input is read from where it stands; a named file is
        // opened at its start.
        const off_t position = standard_input ? lseek(input.fd, 0, SEEK_CUR) : 0;
        const auto size = static_cast<std::uint64_t>(status.st_size);
        input.start = std::min(position > 0 ? static_cast<std::uint64_t>(position) : 0, size);
        count_bytes(input, size - input.start);
        // Each pass reads the file from start to end.
        posix_fadvise(input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return std::nullopt;
    }
    int spool_fd = -1;
    std::uint64_t bytes = 0;
    const MaybeFailure failure = spool_input(input.fd, input.path, spool_fd, bytes, spool);
    close(input.fd);
    input.fd = spool_fd;
    input.spooled = true;
    if (failure) return failure;
    count_bytes(input, bytes);
    return std::nullopt;
}

MaybeFailure open_in_place(const std::string& path, SpectrumInput& input) {
    input.path = path;
    // Not waiting for a FIFO's writer: it is refused, not read.
    input.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (input.fd < 0) return read_failure(input.path, errno);
    struct stat& status = input.at_open;
    if (fstat(input.fd, &status) != 0) return read_failure(input.path, errno);
    if (S_ISDIR(status.st_mode)) return read_failure(input.path, EISDIR);
    if (!S_ISREG(status.st_mode) || in_pseudo_filesystem(input.fd)) {
        return Failure{FailureKind::input, input.path,
                       "cannot read the input: a run by ranges reads only a regular file, in place"};
    }
    if (int error = take_identity(input.fd, status, input.identity)) return read_failure(input.path, error);
    count_bytes(input, static_cast<std::uint64_t>(status.st_size));
    return std::nullopt;
}

MaybeFailure load_fft(const SpectrumInput& input, std::uint64_t first, std::size_t n, float* words) {
    const std::uint64_t offset = input.start + first * word_bytes;
    const std::size_t length = n * word_bytes;
    auto* bytes = reinterpret_cast<unsigned char*>(words);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = pread(input.fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return read_failure(input.path, errno);
        }
        if (got == 0) return Failure{FailureKind::input, input.path, shrank};
        done += static_cast<std::size_t>(got);
    }
    return std::nullopt;
}

MaybeFailure check_input_unchanged(const SpectrumInput& input) {
    // The copy of a stream is the tool's own.
    if (input.spooled) return std::nullopt;
    return check_identity(input.fd, input.path, input.identity);
}

MaybeFailure save_fft(const OutputFile& output, std::uint64_t first, std::size_t n, const float* words) {
    return write_output(output, first * word_bytes, words, n * word_bytes);
}

}  // namespace rodalume
