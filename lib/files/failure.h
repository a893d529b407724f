// What went wrong, as the library returns it: what kind of failure it is,
// decided where it happens, the file (or stream) concerned and the cause. The
// C interface turns the kind into a status; nothing reads the cause back.
#pragma once

#include <optional>
#include <string>

namespace rodalume {

enum class FailureKind {
    input,      // the input cannot be read, is not a spectrum, or changed while read
    output,     // the output cannot be written
    refused,    // an output the run will not write: it would spoil something
    strict,     // strict: a warning speaks against the output
    cancelled,  // the caller asked the run to stop
};

struct Failure {
    FailureKind kind;
    std::string path;
    std::string cause;
    int error_number = 0;  // the system's errno where the cause is the system's, else 0
};

// What a step that may fail returns: empty on success, so that
// `if (auto failure = step())` reads as it means.
using MaybeFailure = std::optional<Failure>;

// The message of the C library's error number, as a cause.
std::string error_text(int error_number);

// The failure of a run stopped because its caller asked, about `path`: the
// output, which was left as it was.
Failure cancelled_failure(const std::string& path);

}  // namespace rodalume
