// Replacing an output file without ever losing data or leaving a trace.
//
// A regular output is written into a temporary file made in its directory
// with no name (O_TMPFILE), which vanishes with the process however it ends.
// Only once every word is written is it given its permission bits, owner and
// group, and then a name, and renamed over the destination. Where the
// filesystem refuses unnamed files, the temporary file gets a hidden name
// beside the destination, which is removed on failure, and on a signal by a
// program that gave the run a record of temporary names. An output that is not a regular file (see
// output_destination.h) is written directly, and never renamed over, removed
// or chmodded.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "failure.h"
#include "output_destination.h"
#include "temporary_name.h"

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
    // Where the temporary output's name is recorded while it has one, and
    // that it is going in place once it does.
    TemporaryName temporary_name;
    // The caller's request to stop, looked at before every write and while a
    // FIFO waits for its reader or a reader takes nothing; null: never.
    const std::atomic<bool>* cancelled = nullptr;
    bool written_directly() const { return destination.directory_fd < 0; }
    // A terminal gets no spectrum: the caller refuses it before writing.
    bool is_terminal() const { return destination.terminal; }

    explicit OutputFile(TemporaryNames* names = nullptr) : temporary_name(names) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // abandons an output that was not committed
};

// Opens the output for writing: a fresh temporary file for a regular (or not
// yet existing) destination, the destination itself otherwise. With `sync`,
// everything flushing needs is opened now, so that a commit cannot fail at
// it after the rename.
// With `named`, a temporary file always has a hidden name beside the
// destination, created exclusively, for other processes to open by it.
MaybeFailure create_output(const std::string& path, OutputFile& output, bool sync = false, bool named = false);

// Opens for writing, by its name in `directory`, the temporary file another
// process created with `named`, which must be the file of that device and
// inode; never creates it. The file is the other process's: abandoning this
// output only closes it.
MaybeFailure open_output_by_name(const std::string& directory, const std::string& name, std::uint64_t device,
                                 std::uint64_t inode, OutputFile& output);

// Gets the output ready for `bytes` bytes, once the input has been read: sets
// the temporary output's size and has the filesystem set the space aside, so
// that a disk too small fails now rather than at the end (filesystems that
// cannot set space aside are simply written); opens a FIFO output, which
// waits for its reader (or fails as cancelled once output.cancelled is
// raised).
MaybeFailure reserve_output_space(OutputFile& output, std::uint64_t bytes);

// Writes `length` bytes at `offset`; an output written directly must be given
// its bytes in order. Fails as cancelled once output.cancelled is raised, and
// then writes nothing more, even while a FIFO's reader takes nothing.
MaybeFailure write_output(const OutputFile& output, std::uint64_t offset, const void* bytes, std::size_t length);

// Closes the output and, for a temporary file, gives it the replaced file's
// permission bits, owner and group (the owner and group where the process may
// set them) and renames it over the destination. With `sync`, the content and
// then the directory entry are flushed to stable storage. `last_check`, when
// given, runs after the content is flushed and just before anything is put
// in place, and a failure it returns fails the commit (the run's input
// checked unchanged). From just before the rename (or the link of a new
// output), the record of temporary names says the output is going in place: a
// signal then lets the run end as it will.
MaybeFailure commit_output(OutputFile& output, const std::function<MaybeFailure()>& last_check = {});

// Closes the output and removes the temporary file. Safe to call at any time.
void abandon_output(OutputFile& output);

}  // namespace rodalume
