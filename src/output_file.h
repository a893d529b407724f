// Replacing an output file without ever losing data.
//
// A regular output is written into a temporary file created exclusively
// beside its destination and renamed over it only once every word is written
// and the file is closed, so a failed or interrupted run leaves an existing
// output exactly as it was and no partial file behind. An output that is not a
// regular file (a device such as /dev/null, a pipe, a terminal) is opened and
// written directly, and never renamed over, removed or chmodded.
#pragma once

#include <sys/types.h>

#include <string>

#include "failure.h"

namespace rodalume {

struct OutputFile {
    std::string path;         // as the user gave it, for messages
    std::string destination;  // the path with symbolic links followed
    std::string temp_path;    // empty when written directly
    int fd = -1;
    mode_t mode = 0;  // the permission bits the finished file gets
    bool written_directly() const { return temp_path.empty(); }

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // abandons an output that was not committed
};

// Removes the temporary file, if any, when SIGINT, SIGTERM, SIGHUP or SIGPIPE
// arrives, then lets the signal end the process as usual. Signals that were
// ignored when the tool started stay ignored. Call once, before any thread.
void install_cleanup_on_signals();

// Opens the output for writing: a fresh temporary file for a regular (or not
// yet existing) destination, the destination itself otherwise.
Outcome create_output(const std::string& path, OutputFile& output);

// Closes the output and, for a temporary file, gives it its permission bits
// and renames it over the destination. With `sync`, the content and then the
// directory entry are flushed to stable storage first.
Outcome commit_output(OutputFile& output, bool sync = false);

// Closes the output and removes the temporary file. Safe to call at any time.
void abandon_output(OutputFile& output);

// The path with any chain of symbolic links at its end followed, even to a
// target that does not exist yet.
Outcome follow_symlinks(const std::string& path, std::string& resolved);

}  // namespace rodalume
