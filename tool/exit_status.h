// The tool's exit statuses, documented in the README and the manual page.
#pragma once

namespace rodalume_tool {

enum ExitStatus : int {
    exit_success = 0,  // the output is complete, or the usage text was asked for
    exit_failure = 1,  // a file could not be read or written; nothing was replaced
    exit_usage = 2,    // the command line was wrong, or the output one the tool refuses; nothing was touched
    exit_strict = 3,   // --strict, and a warning says the output is unusable; nothing was replaced
};

}  // namespace rodalume_tool
