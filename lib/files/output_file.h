// Replacing an output file without ever losing data or leaving a trace.
//
// A regular output is written into a temporary file made in its directory
// with no name (O_TMPFILE), which vanishes with the process however it ends.
// Only once every word is written is it given its permission bits, owner and
// group, and then a name, and renamed over the destination. Where the
// filesystem refuses unnamed files, the temporary file gets a hidden name
// beside the destination, which is removed on failure and on every signal
// that can be caught. An output that is not a regular file (see
// output_destination.h) is written directly, and never renamed over, removed
// or chmodded.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "failure.h"
#include "output_destination.h"

namespace rodalume {

struct OutputFile {
    std::string path;  // as the user gave it, for messages
    OutputDestination destination;
    // The words' file: the temporary output, or the destination itself when
    // written directly.
    int fd = -1;
    std::string temp_name;  // the temporary output's name, while it has one
    mode_t mode = 0;        // the permission bits the finished file gets
    bool sync = false;
    // Whether commit_output() holds the signals to the end of the process
    // once the output is in place: the tool's way of ending such a run as a
    // success. A library caller that goes on after the run keeps its signals.
    bool hold_signals_once_committed = true;
    bool written_directly() const { return destination.directory_fd < 0; }
    // A terminal gets no spectrum: the caller refuses it before writing.
    bool is_terminal() const { return destination.terminal; }

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // abandons an output that was not committed
};

// Opens the output for writing: a fresh temporary file for a regular (or not
// yet existing) destination, the destination itself otherwise. With `sync`,
// everything flushing needs is opened now, so that a commit cannot fail at
// it after the rename.
Outcome create_output(const std::string& path, OutputFile& output, bool sync = false);

// Gets the output ready for `bytes` bytes, once the input has been read: sets
// the temporary output's size and has the filesystem set the space aside, so
// that a disk too small fails now rather than at the end (filesystems that
// cannot set space aside are simply written); opens a FIFO output, which
// waits for its reader.
Outcome reserve_output_space(OutputFile& output, std::uint64_t bytes);

// Writes `length` bytes at `offset`; an output written directly must be given
// its bytes in order.
Outcome write_output(const OutputFile& output, std::uint64_t offset, const void* bytes, std::size_t length);

// Closes the output and, for a temporary file, gives it the replaced file's
// permission bits, owner and group (the owner and group where the process may
// set them) and renames it over the destination. With `sync`, the content and
// then the directory entry are flushed to stable storage. From just before
// the rename (or the link of a new output) succeeds, every signal that can be
// held is held until the process ends (unless hold_signals_once_committed is
// off): a run whose output is in place ends as
// a success. The caller must be the only thread left.
Outcome commit_output(OutputFile& output);

// Closes the output and removes the temporary file. Safe to call at any time.
void abandon_output(OutputFile& output);

}  // namespace rodalume
