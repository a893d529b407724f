// The names temporary files have while a run goes on, and their removal when
// a signal ends the process.
//
// The temporary output normally has no name at all until it is complete, so
// nothing is left whatever ends the process. It has one only where the
// filesystem refuses unnamed files, and for the instant between naming a
// finished file and renaming it over its destination. The copy of a stream
// (input_spool.h) likewise has a name only where unnamed files are refused,
// for the instant between making it and unlinking it.
//
// A program that wants such names removed when a signal ends it gives its
// runs a TemporaryNames, a record it owns: each run writes its names into a
// slot of its own while they exist, and the program's signal handler calls
// remove_all_for_signal(). The record is lock-free, so that a handler on any
// thread may read it while runs on other threads write it; nothing here is
// shared by runs that are not given the same record.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>

namespace rodalume {

struct TemporaryNameSlot;
struct TemporaryNameBlock;

class TemporaryNames {
public:
    TemporaryNames();
    ~TemporaryNames();  // the runs given it must have ended
    TemporaryNames(const TemporaryNames&) = delete;
    TemporaryNames& operator=(const TemporaryNames&) = delete;

    // Async-signal-safe: removes every file that has a name in a slot now,
    // and tells whether the output of a run is being put in place or is
    // there, when a signal should let that run end rather than fail it.
    bool remove_all_for_signal();

    // A free slot, claimed for a run's file; release it with release().
    TemporaryNameSlot* claim();
    static void release(TemporaryNameSlot* slot);

private:
    std::atomic<TemporaryNameBlock*> first_;
};

// One file's entry in a record, or nothing when the run was given no record.
class TemporaryName {
public:
    explicit TemporaryName(TemporaryNames* names = nullptr) : slot_(names ? names->claim() : nullptr) {}
    ~TemporaryName() { TemporaryNames::release(slot_); }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    // Records `name`, in the directory open as `directory_fd`, as a file to
    // remove: call it just before the name is made.
    void remember(int directory_fd, const std::string& name);
    // Nothing to remove any more: call it once the name is gone.
    void forget();
    // The output is about to be put in place under its own name: a signal
    // from now on must let the run end, which removes the name itself if
    // that fails (forget() or remember() again then).
    void note_going_in_place();

private:
    TemporaryNameSlot* slot_;
};

// A hidden name for a temporary file beside `name` (".NAME.xxxxxx", with six
// random letters and digits), within NAME_MAX however long `name` is.
std::string hidden_temporary_name(const std::string& name);

// Whether an error from opening with O_TMPFILE means that the filesystem (or
// the kernel) makes no unnamed files: EOPNOTSUPP, or EISDIR or EINVAL from
// kernels older than O_TMPFILE.
bool refuses_unnamed_files(int error_number);

// Calls `make(name)` with fresh hidden names beside `base`, each recorded in
// `record` while it may exist, until one is not taken already (`make` fails
// with EEXIST), at most 100 times. Returns 0 with `made` set, or the error
// number; on failure nothing is recorded.
template <class Make>
int make_under_hidden_name(const std::string& base, int directory_fd, TemporaryName& record, Make make,
                           std::string& made);

// A temporary file in the directory open as `directory_fd`, opened with
// `access` (O_WRONLY or O_RDWR) and `mode`: unnamed where the filesystem
// allows, otherwise under a hidden name beside `base`, then set in `name`
// and recorded in `record`. Returns the descriptor, or -1 with errno set.
int create_temporary_file(int directory_fd, const std::string& base, int access, mode_t mode, TemporaryName& record,
                          std::string& name);

// The same, always under a hidden name, created exclusively (O_EXCL), for a
// file that other processes open by its name.
int create_named_temporary_file(int directory_fd, const std::string& base, int access, mode_t mode,
                                TemporaryName& record, std::string& name);

}  // namespace rodalume

#include <cerrno>

template <class Make>
int rodalume::make_under_hidden_name(const std::string& base, int directory_fd, TemporaryName& record, Make make,
                                     std::string& made) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hidden_temporary_name(base);
        record.remember(directory_fd, name);
        if (make(name)) {
            made = name;
            return 0;
        }
        const int error = errno;
        record.forget();
        if (error != EEXIST) return error;
    }
    return EEXIST;
}
