// Opening a path that may lead to a socket this process holds. A descriptor
// link (/dev/fd/N, /proc/self/fd/N, /dev/stdin) leads wherever its
// descriptor does, but open() of one that leads to a socket fails with
// ENXIO: a socket cannot be opened anew, only its descriptor copied.
#pragma once

#include <string>

namespace rodalume {

// open(path, flags); where that fails with ENXIO because `path` reaches a
// socket that is this process's descriptor N, named by the link itself or
// by a link it leads through, a copy of descriptor N (close-on-exec), which
// reads and writes the same connection. Otherwise -1 with open()'s errno.
int open_reaching_sockets(const std::string& path, int flags);

}  // namespace rodalume
