/*
 * Pairs a path with the C library's message for an error number.
 */
#include "failure.h"

#include <cstring>

namespace rodalume {

Failure errno_failure(const std::string& path, int error_number) {
    return Failure{path, std::strerror(error_number)};
}

}  // namespace rodalume
