#include "socket_link.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rodalume {

namespace {

// The descriptor a link's last component names, such as 5 in /dev/fd/5; -1
// when it names none.
int named_descriptor(const std::string& link) {
    const std::string last = link.substr(link.rfind('/') + 1);
    if (last.empty() || last.size() > 9 || last.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(last);
}

// The descriptor of this process that is the socket `reached`, found from
// `path` and the links it leads through (/dev/stdin to /proc/self/fd/0);
// -1 when there is none.
int held_socket(std::string path, const struct stat& reached) {
    for (int hops = 0; hops < 8; ++hops) {
        const int fd = named_descriptor(path);
        struct stat held;
        if (fd >= 0 && fstat(fd, &held) == 0 && held.st_dev == reached.st_dev && held.st_ino == reached.st_ino) {
            return fd;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        // A link's text ends at a socket as "socket:[inode]", no path.
        if (length <= 0 || length == static_cast<ssize_t>(sizeof target) || target[0] != '/') return -1;
        path.assign(target, static_cast<std::size_t>(length));
    }
    return -1;
}

}  // namespace

int open_reaching_sockets(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags);
    if (fd >= 0 || errno != ENXIO) return fd;
    const int open_error = errno;
    struct stat reached;
    if (stat(path.c_str(), &reached) == 0 && S_ISSOCK(reached.st_mode)) {
        const int held = held_socket(path, reached);
        if (held >= 0) return fcntl(held, F_DUPFD_CLOEXEC, 0);
    }
    errno = open_error;
    return -1;
}

}  // namespace rodalume
