// Makes the kernel refuse, to the calling process and its children, what
// some systems do not offer, so that the tool's other way can be tested on
// any system: by seccomp filters, for RunOptions::child_setup and the like
// (async-signal-safe; a filter the kernel will not install ends the child
// through die_in_child()). Written for x86-64.
#pragma once

#include <cerrno>

namespace rodalume_test {

// Unnamed temporary files (O_TMPFILE) fail with EOPNOTSUPP, as on a
// filesystem that has none.
void refuse_unnamed_files();
// Or with `error`: EINVAL (or EISDIR), as on kernels older than them.
void refuse_unnamed_files_with(unsigned error);

// Linking a file by its descriptor alone (linkat with AT_EMPTY_PATH) fails
// with ENOENT, as for a process without CAP_DAC_READ_SEARCH on most kernels.
void refuse_linking_descriptors();

// unlink() (the system call, not unlinkat) waits for a supervisor, who reads
// it from the listener descriptor put at `listener` in the child and answers
// it; the test can then do what it likes at that very moment.
void stop_unlink_for_a_supervisor(int listener);

}  // namespace rodalume_test
