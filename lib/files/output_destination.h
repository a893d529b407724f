// Where an output path leads, found once at the start of a run.
//
// A path that leads to a regular file, or to nothing yet, names a file to be
// replaced by renaming: its directory is opened and kept, so that everything
// later is done relative to it (however long the path, and wherever the
// directory is moved meanwhile). Symbolic links at the end of the path are
// followed one at a time, so a link's target is replaced and the link stays.
// Anything else (a device, a pipe, a terminal, or any file reached through a
// descriptor link such as /dev/fd/N or /proc/self/fd/N, which leads to the
// open file itself rather than to a path) is opened as it is and written
// directly, from its start, needing no writable directory; a FIFO only later
// (see `fifo`).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "failure.h"

namespace rodalume {

struct OutputDestination {
    // Written directly: the open descriptor. -1 for a file replaced by renaming.
    int direct_fd = -1;
    bool terminal = false;
    // A FIFO, left unopened: opening it waits for its reader, who may be the
    // one still writing the input, so it is opened once the input is read.
    bool fifo = false;

    // Replaced by renaming: the directory, open, and the name in it.
    int directory_fd = -1;
    std::string directory;  // the directory as the path and links led to it, for messages
    std::string name;
    bool exists = false;
    struct stat existing {};  // the file to be replaced, when it exists
};

// Opens `path`'s destination. With `readable_directory` the directory is
// opened for reading, as flushing it needs; otherwise only searched, which
// needs no read permission. Failures are worded for the output.
MaybeFailure open_output_destination(const std::string& path, bool readable_directory, OutputDestination& destination);

// Whether two files' status names the same file.
bool same_file(const struct stat& a, const struct stat& b);

// "PATH: cannot write the output: CAUSE".
Failure output_failure(const std::string& path, int error_number);

}  // namespace rodalume
