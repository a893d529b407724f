// What went wrong, as the library returns it: the file (or stream) concerned
// and the cause. The entry point prints it and picks the exit status.
#pragma once

#include <optional>
#include <string>

namespace rodalume {

struct Failure {
    std::string path;
    std::string cause;
};

// Empty on success.
using Outcome = std::optional<Failure>;

// A failure whose cause is the message of the C library's error number.
Failure errno_failure(const std::string& path, int error_number);

}  // namespace rodalume
