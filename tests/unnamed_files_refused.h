// Makes the kernel refuse unnamed temporary files (O_TMPFILE) to the calling
// process and its children, as a filesystem without them does, so that the
// tool's fallback to a named temporary file can be tested on any filesystem.
#pragma once

namespace rodalume_test {

// For RunOptions::child_setup and the like: async-signal-safe, and ends the
// child through die_in_child() when the kernel will not install the filter.
void refuse_unnamed_files();

}  // namespace rodalume_test
