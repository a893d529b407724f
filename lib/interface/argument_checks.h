// The checks on the words a call is given to read and write.
#pragma once

#include <cstdint>

namespace rodalume {

// Fails as `function` unless `words` (even) at word `offset` (even) is a run
// of a spectrum, and `in` and `out` hold it either as the same words or apart
// (null only for a run of 0 words).
int check_run(const float* in, const float* out, std::uint64_t words, std::uint64_t offset, const char* function);

}  // namespace rodalume
