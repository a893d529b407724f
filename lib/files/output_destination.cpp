#include "output_destination.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "socket_link.h"

namespace rodalume {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

namespace {

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Searching a directory needs no read permission, and is all that naming a
// file in it takes.
int open_to_search(int at, const std::string& directory) {
    return openat(at, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void replace_directory(OutputDestination& destination, int fd) {
    if (destination.directory_fd >= 0) close(destination.directory_fd);
    destination.directory_fd = fd;
}

// A link in /proc (/proc/self/fd/N, and /dev/fd/N, which leads there) is a
// descriptor link: the kernel follows it to the open file itself, whatever
// its text says, so the text is no path to follow.
bool lies_in_proc(int directory_fd) {
    struct statfs system;
    return fstatfs(directory_fd, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// Follows the symbolic links at the end of `path` one at a time, each from
// the directory it lies in, as far as the kernel would; stops at a
// descriptor link, setting `descriptor_link`.
MaybeFailure follow_links(const std::string& path, OutputDestination& destination, bool& descriptor_link) {
    destination.directory = directory_of(path);
    destination.name = base_name_of(path);
    replace_directory(destination, open_to_search(AT_FDCWD, destination.directory));
    if (destination.directory_fd < 0) return output_failure(path, errno);
    for (int hops = 0; hops <= 40; ++hops) {
        const std::string& name = destination.name;
        if (name.empty() || name == "." || name == "..") return output_failure(path, EISDIR);
        char target[PATH_MAX];
        const ssize_t length = readlinkat(destination.directory_fd, name.c_str(), target, sizeof target);
        if (length < 0) {
            // Not a link (or nothing there yet): the destination itself.
            if (errno == EINVAL || errno == ENOENT) return std::nullopt;
            return output_failure(path, errno);
        }
        if (static_cast<std::size_t>(length) == sizeof target) return output_failure(path, ENAMETOOLONG);
        descriptor_link = lies_in_proc(destination.directory_fd);
        if (descriptor_link) return std::nullopt;
        const std::string link(target, static_cast<std::size_t>(length));
        const std::string link_directory = directory_of(link);
        // An absolute directory ignores the descriptor it is opened from.
        replace_directory(destination, open_to_search(destination.directory_fd, link_directory));
        if (destination.directory_fd < 0) return output_failure(path, errno);
        if (link.front() == '/') {
            destination.directory = link_directory;
        } else if (link_directory != ".") {
            destination.directory += "/" + link_directory;
        }
        destination.name = base_name_of(link);
    }
    return output_failure(path, ELOOP);
}

// Renaming over a file that has something mounted on it fails (EBUSY), and
// would fail only once the whole output is written.
bool is_mounted_on(int directory_fd, const std::string& name) {
    struct statx status;
    return statx(directory_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, 0, &status) == 0 &&
           (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// An existing file is replaced only where the user could write it: a file
// that `echo x > file` or `cp` would refuse to write is not silently replaced
// either (root may write any file, as with those).
MaybeFailure check_replaceable(const std::string& path, const OutputDestination& destination) {
    const char* name = destination.name.c_str();
    if (faccessat(destination.directory_fd, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES) {
        return Failure{FailureKind::output, path, "the output is write-protected", EACCES};
    }
    if (is_mounted_on(destination.directory_fd, name)) {
        return Failure{FailureKind::output, path,
                       "cannot write the output: something is mounted on it, so it cannot be replaced"};
    }
    return std::nullopt;
}

// O_NOCTTY: a terminal named as the output must never become the process's
// controlling terminal; it is only opened to be recognised and refused. A
// descriptor link to a socket is written through its descriptor.
MaybeFailure open_directly(const std::string& path, OutputDestination& destination) {
    replace_directory(destination, -1);
    destination.direct_fd = open_reaching_sockets(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (destination.direct_fd < 0) return output_failure(path, errno);
    destination.terminal = isatty(destination.direct_fd);
    return std::nullopt;
}

}  // namespace

Failure output_failure(const std::string& path, int error_number) {
    return Failure{FailureKind::output, path, std::string("cannot write the output: ") + std::strerror(error_number),
                   error_number};
}

MaybeFailure open_output_destination(const std::string& path, bool readable_directory, OutputDestination& destination) {
    struct stat reached;
    const bool reaches = stat(path.c_str(), &reached) == 0;
    if (!reaches && errno != ENOENT) return output_failure(path, errno);
    if (reaches && S_ISDIR(reached.st_mode)) return output_failure(path, EISDIR);
    destination.fifo = reaches && S_ISFIFO(reached.st_mode);
    if (destination.fifo) return std::nullopt;
    if (reaches && !S_ISREG(reached.st_mode)) return open_directly(path, destination);

    bool descriptor_link = false;
    if (auto failure = follow_links(path, destination, descriptor_link)) return failure;
    if (descriptor_link) return open_directly(path, destination);
    destination.exists =
        fstatat(destination.directory_fd, destination.name.c_str(), &destination.existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!destination.exists && errno != ENOENT) return output_failure(path, errno);
    // The kernel reached a file that the links' text does not lead to.
    if (reaches && !(destination.exists && same_file(destination.existing, reached))) {
        return open_directly(path, destination);
    }
    if (destination.exists && !S_ISREG(destination.existing.st_mode)) return open_directly(path, destination);
    if (destination.exists) {
        if (auto failure = check_replaceable(path, destination)) return failure;
    }

    if (readable_directory) {
        const int readable = openat(destination.directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (readable < 0) {
            return Failure{
                FailureKind::output, destination.directory,
                std::string("cannot open the output's directory, which --sync must flush: ") + std::strerror(errno)};
        }
        replace_directory(destination, readable);
    }
    return std::nullopt;
}

}  // namespace rodalume
