#include "output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "stoppable_wait.h"
#include "temporary_name.h"

namespace rodalume {

namespace {

// The process's file mode creation mask, read where the kernel shows it:
// setting it to read it back would race with files that other threads create.
mode_t current_umask() {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        const ssize_t got = read(fd, text, sizeof text - 1);
        close(fd);
        if (got > 0) {
            text[got] = '\0';
            if (const char* line = std::strstr(text, "\nUmask:")) {
                return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8) & 0777);
            }
        }
    }
    // Kernels before 4.7 do not show it.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

Failure directory_failure(const OutputFile& output, int error_number) {
    std::string cause = "cannot create the temporary output in this directory: ";
    cause += std::strerror(error_number);
    if (error_number == EACCES && output.destination.exists) {
        cause += " (the output is replaced by renaming, so its directory must be writable)";
    }
    return Failure{FailureKind::output, output.destination.directory, cause};
}

int directory_of(const OutputFile& output) { return output.destination.directory_fd; }

MaybeFailure create_temp(OutputFile& output, mode_t mode, bool named) {
    const auto create = named ? create_named_temporary_file : create_temporary_file;
    output.fd =
        create(directory_of(output), output.destination.name, O_WRONLY, mode, output.temporary_name, output.temp_name);
    if (output.fd < 0) return directory_failure(output, errno);
    return std::nullopt;
}

// Linking a descriptor by itself needs a capability few processes have; its
// /proc name does the same for any process.
bool link_unnamed(int fd, int directory_fd, const std::string& name) {
    if (linkat(fd, "", directory_fd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    const std::string proc_name = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, proc_name.c_str(), directory_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed temporary output a hidden name, recorded so that a
// signal removes it: there is no way to put an unnamed file in place of
// another directly.
MaybeFailure name_unnamed_temp(OutputFile& output) {
    const int directory = directory_of(output);
    const int error = make_under_hidden_name(
        output.destination.name, directory, output.temporary_name,
        [&](const std::string& name) { return link_unnamed(output.fd, directory, name); }, output.temp_name);
    if (error != 0) return output_failure(output.path, error);
    return std::nullopt;
}

MaybeFailure close_output(OutputFile& output) {
    if (close(std::exchange(output.fd, -1)) != 0) return output_failure(output.path, errno);
    return std::nullopt;
}

// A new destination takes the unnamed file's link directly, so that no
// other name ever exists; a name someone made meanwhile is replaced as any
// existing one is.
MaybeFailure put_in_place(OutputFile& output) {
    const int directory = directory_of(output);
    const char* name = output.destination.name.c_str();
    if (output.temp_name.empty() && !output.destination.exists) {
        // The content is checked complete at close, but an unnamed file
        // cannot be linked once closed.
        output.temporary_name.note_going_in_place();
        if (link_unnamed(output.fd, directory, name)) {
            if (auto failure = close_output(output)) {
                unlinkat(directory, name, 0);
                return failure;
            }
            return std::nullopt;
        }
        output.temporary_name.forget();
        if (errno != EEXIST) return output_failure(output.path, errno);
    }
    if (output.temp_name.empty()) {
        if (auto failure = name_unnamed_temp(output)) return failure;
    }
    // The content is checked complete at close, before it replaces anything.
    if (auto failure = close_output(output)) return failure;
    output.temporary_name.note_going_in_place();
    if (renameat(directory, output.temp_name.c_str(), directory, name) != 0) {
        const int error = errno;
        output.temporary_name.remember(directory, output.temp_name);
        return output_failure(output.path, error);
    }
    output.temp_name.clear();
    return std::nullopt;
}

// As editors do when they replace a file: the replacement keeps the replaced
// file's owner and group where the process may give them (root both, others a
// group they belong to), and the process's own otherwise, silently.
void keep_owner_and_group(const OutputFile& output) {
    const struct stat& replaced = output.destination.existing;
    struct stat own;
    if (!output.destination.exists || fstat(output.fd, &own) != 0) return;
    if (own.st_uid == replaced.st_uid && own.st_gid == replaced.st_gid) return;
    if (fchown(output.fd, replaced.st_uid, replaced.st_gid) == 0) return;
    if (fchown(output.fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
        // The process's own group, then.
    }
}

// fsync(), except where the file cannot be flushed at all (a pipe, a device).
bool flushed(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// A regular file written directly (reached through a descriptor link) may
// have held more than the output: it ends where the output does.
MaybeFailure finish_direct_output(OutputFile& output) {
    struct stat status;
    if (fstat(output.fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const off_t end = lseek(output.fd, 0, SEEK_CUR);
        if (end < 0 || ftruncate(output.fd, end) != 0) return output_failure(output.path, errno);
    }
    return close_output(output);
}

// Checked once open: the name may have been given to something else since.
// Opened without blocking, so that neither the wait for its reader nor a
// write to a reader that takes nothing holds the run beyond a stop.
MaybeFailure open_fifo(OutputFile& output) {
    bool stopped = false;
    output.fd = open_without_blocking(output.path, O_WRONLY | O_NOCTTY | O_CLOEXEC, output.cancelled, stopped);
    if (stopped) return cancelled_failure(output.path);
    if (output.fd < 0) return output_failure(output.path, errno);
    struct stat status;
    if (fstat(output.fd, &status) != 0) return output_failure(output.path, errno);
    if (!S_ISFIFO(status.st_mode)) {
        return Failure{FailureKind::output, output.path, "cannot write the output: it is no longer a FIFO"};
    }
    return std::nullopt;
}

}  // namespace

MaybeFailure create_output(const std::string& path, OutputFile& output, bool sync, bool named) {
    output.path = path;
    output.sync = sync;
    if (auto failure = open_output_destination(path, sync, output.destination)) return failure;
    if (output.written_directly()) {
        output.fd = std::exchange(output.destination.direct_fd, -1);
        return std::nullopt;
    }
    output.mode = output.destination.exists ? output.destination.existing.st_mode & 07777 : 0666 & ~current_umask();
    // Never wider than the finished file's bits, and the owner's alone until
    // the content is complete.
    return create_temp(output, output.mode & 0600, named);
}

MaybeFailure open_output_by_name(const std::string& directory, const std::string& name, std::uint64_t device,
                                 std::uint64_t inode, OutputFile& output) {
    output.path = directory + "/" + name;
    output.destination.directory = directory;
    output.destination.directory_fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (output.destination.directory_fd < 0) return output_failure(output.path, errno);
    // Never created here: a writer late after the commit or the abandon
    // fails rather than make a file no one removes.
    output.fd = openat(output.destination.directory_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (output.fd < 0) return output_failure(output.path, errno);
    struct stat status;
    if (fstat(output.fd, &status) != 0) return output_failure(output.path, errno);
    if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_dev) != device ||
        static_cast<std::uint64_t>(status.st_ino) != inode) {
        return Failure{FailureKind::output, output.path,
                       "cannot write the output: the temporary file's name now leads to another file"};
    }
    return std::nullopt;
}

MaybeFailure reserve_output_space(OutputFile& output, std::uint64_t bytes) {
    if (output.destination.fifo && output.fd < 0) return open_fifo(output);
    if (output.written_directly() || bytes == 0) return std::nullopt;
    int result;
    do {
        result = fallocate(output.fd, 0, 0, static_cast<off_t>(bytes));
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return std::nullopt;
    return output_failure(output.path, errno);
}

MaybeFailure write_output(const OutputFile& output, std::uint64_t offset, const void* bytes, std::size_t length) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    const std::atomic<bool>* stop = output.cancelled;
    if (stop && stop->load(std::memory_order_relaxed)) return cancelled_failure(output.path);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t put = output.written_directly()
                                ? write(output.fd, from + done, length - done)
                                : pwrite(output.fd, from + done, length - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            // A FIFO opened without blocking whose reader takes nothing.
            if (errno == EAGAIN) {
                if (!wait_until_ready(output.fd, POLLOUT, stop)) return cancelled_failure(output.path);
                continue;
            }
            return output_failure(output.path, errno);
        }
        // A device that takes nothing and reports no error would loop forever.
        if (put == 0) return output_failure(output.path, EIO);
        done += static_cast<std::size_t>(put);
    }
    return std::nullopt;
}

MaybeFailure commit_output(OutputFile& output, const std::function<MaybeFailure()>& last_check) {
    if (output.sync && !flushed(output.fd)) return output_failure(output.path, errno);
    if (last_check) {
        if (auto failure = last_check()) return failure;
    }
    if (output.written_directly()) return finish_direct_output(output);
    // Owner first: giving a file away clears its set-user and set-group bits.
    keep_owner_and_group(output);
    if (fchmod(output.fd, output.mode) != 0) return output_failure(output.path, errno);
    if (auto failure = put_in_place(output)) return failure;
    // The rename is durable only once the directory is.
    if (output.sync && !flushed(output.destination.directory_fd)) {
        return Failure{FailureKind::output, output.destination.directory,
                       std::string("the output is in place, but this directory could not be flushed to storage: ") +
                           std::strerror(errno)};
    }
    return std::nullopt;
}

OutputFile::~OutputFile() { abandon_output(*this); }

void abandon_output(OutputFile& output) {
    if (output.fd >= 0) close(std::exchange(output.fd, -1));
    OutputDestination& destination = output.destination;
    if (!output.temp_name.empty()) {
        unlinkat(destination.directory_fd, output.temp_name.c_str(), 0);
        output.temporary_name.forget();
        output.temp_name.clear();
    }
    if (destination.directory_fd >= 0) close(std::exchange(destination.directory_fd, -1));
    if (destination.direct_fd >= 0) close(std::exchange(destination.direct_fd, -1));
}

}  // namespace rodalume
