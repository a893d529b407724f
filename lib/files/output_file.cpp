#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "temporary_name.h"

namespace rodalume {

namespace {

mode_t current_umask() {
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

// Where the filesystem refuses unnamed files: a hidden name, recorded so
// that a signal removes it.
Outcome create_named_temp(OutputFile& output, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hidden_temporary_name(output.destination.name);
        SignalsDeferred deferred;
        remember_temporary_name(TemporaryFile::output, directory_of(output), name);
        const int fd = openat(directory_of(output), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                              mode);
        if (fd >= 0) {
            output.fd = fd;
            output.temp_name = name;
            return std::nullopt;
        }
        const int error = errno;
        forget_temporary_name(TemporaryFile::output);
        if (error != EEXIST) return directory_failure(output, error);
    }
    return directory_failure(output, EEXIST);
}

// Filesystems without unnamed files answer EOPNOTSUPP; kernels older than
// them, EISDIR or EINVAL.
bool refuses_unnamed_files(int error_number) {
    return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL;
}

Outcome create_temp(OutputFile& output, mode_t mode) {
    output.fd = openat(directory_of(output), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (output.fd >= 0) return std::nullopt;
    if (!refuses_unnamed_files(errno)) return directory_failure(output, errno);
    return create_named_temp(output, mode);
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
Outcome name_unnamed_temp(OutputFile& output) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hidden_temporary_name(output.destination.name);
        SignalsDeferred deferred;
        remember_temporary_name(TemporaryFile::output, directory_of(output), name);
        if (link_unnamed(output.fd, directory_of(output), name)) {
            output.temp_name = name;
            return std::nullopt;
        }
        const int error = errno;
        forget_temporary_name(TemporaryFile::output);
        if (error != EEXIST) return output_failure(output.path, error);
    }
    return output_failure(output.path, EEXIST);
}

Outcome close_output(OutputFile& output) {
    if (close(std::exchange(output.fd, -1)) != 0) return output_failure(output.path, errno);
    return std::nullopt;
}

// A new destination takes the unnamed file's link directly, so that no
// other name ever exists; a name someone made meanwhile is replaced as any
// existing one is.
Outcome put_in_place(OutputFile& output) {
    const int directory = directory_of(output);
    const char* name = output.destination.name.c_str();
    if (output.temp_name.empty() && !output.destination.exists) {
        // The content is checked complete at close, but an unnamed file
        // cannot be linked once closed.
        SignalsDeferred deferred;
        if (link_unnamed(output.fd, directory, name)) {
            if (auto failure = close_output(output)) {
                unlinkat(directory, name, 0);
                return failure;
            }
            note_output_committed(true);
            if (output.hold_signals_once_committed) deferred.hold_to_the_end();
            return std::nullopt;
        }
        if (errno != EEXIST) return output_failure(output.path, errno);
    }
    if (output.temp_name.empty()) {
        if (auto failure = name_unnamed_temp(output)) return failure;
    }
    // The content is checked complete at close, before it replaces anything.
    if (auto failure = close_output(output)) return failure;
    SignalsDeferred deferred;
    if (renameat(directory, output.temp_name.c_str(), directory, name) != 0) {
        return output_failure(output.path, errno);
    }
    forget_temporary_name(TemporaryFile::output);
    output.temp_name.clear();
    note_output_committed(true);
    if (output.hold_signals_once_committed) deferred.hold_to_the_end();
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
Outcome finish_direct_output(OutputFile& output) {
    struct stat status;
    if (fstat(output.fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const off_t end = lseek(output.fd, 0, SEEK_CUR);
        if (end < 0 || ftruncate(output.fd, end) != 0) return output_failure(output.path, errno);
    }
    return close_output(output);
}

// Checked once open: the name may have been given to something else since.
Outcome open_fifo(OutputFile& output) {
    output.fd = open(output.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (output.fd < 0) return output_failure(output.path, errno);
    struct stat status;
    if (fstat(output.fd, &status) != 0) return output_failure(output.path, errno);
    if (!S_ISFIFO(status.st_mode)) return Failure{FailureKind::output, output.path, "cannot write the output: it is no longer a FIFO"};
    return std::nullopt;
}

}  // namespace

Outcome create_output(const std::string& path, OutputFile& output, bool sync) {
    note_output_committed(false);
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
    return create_temp(output, output.mode & 0600);
}

Outcome reserve_output_space(OutputFile& output, std::uint64_t bytes) {
    if (output.destination.fifo && output.fd < 0) return open_fifo(output);
    if (output.written_directly() || bytes == 0) return std::nullopt;
    int result;
    do {
        result = fallocate(output.fd, 0, 0, static_cast<off_t>(bytes));
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return std::nullopt;
    return output_failure(output.path, errno);
}

Outcome write_output(const OutputFile& output, std::uint64_t offset, const void* bytes, std::size_t length) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t put = output.written_directly()
                                ? write(output.fd, from + done, length - done)
                                : pwrite(output.fd, from + done, length - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return output_failure(output.path, errno);
        }
        // A device that takes nothing and reports no error would loop forever.
        if (put == 0) return output_failure(output.path, EIO);
        done += static_cast<std::size_t>(put);
    }
    return std::nullopt;
}

Outcome commit_output(OutputFile& output) {
    if (output.sync && !flushed(output.fd)) return output_failure(output.path, errno);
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
        SignalsDeferred deferred;
        unlinkat(destination.directory_fd, output.temp_name.c_str(), 0);
        forget_temporary_name(TemporaryFile::output);
        output.temp_name.clear();
    }
    if (destination.directory_fd >= 0) close(std::exchange(destination.directory_fd, -1));
    if (destination.direct_fd >= 0) close(std::exchange(destination.direct_fd, -1));
}

}  // namespace rodalume
