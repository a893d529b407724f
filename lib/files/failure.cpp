/*
 * Gives an error number's text and the failure of a cancelled run.
 */
#include "failure.h"

#include <cstring>

namespace rodalume {

std::string error_text(int error_number) { return std::strerror(error_number); }

Failure cancelled_failure(const std::string& path) {
    // error_number stays 0, since the cause is not the system's.
    return Failure{FailureKind::cancelled, path, "the run was cancelled; nothing was replaced"};
}

}  // namespace rodalume
