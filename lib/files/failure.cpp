#include "failure.h"

#include <cstring>

namespace rodalume {

std::string error_text(int error_number) { return std::strerror(error_number); }

}  // namespace rodalume
