// A cheap fingerprint of a chunk's words, taken by each pass on its own load
// of the chunk: a chunk whose fingerprint differs between the passes changed
// while the run was reading it, however it was changed (written over in
// place, through a shared mapping, rewritten whole), whatever its size and
// times say.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rodalume {

// A position-sensitive sum of `n` words' bits, as they were read: a change to
// any one word always changes it, and other changes (words exchanged, a run
// of words rewritten) all but always do. Not a cryptographic hash: it guards
// against accidents, not against a writer who means to keep it.
std::uint64_t fingerprint_words(const float* words, std::size_t n);

}  // namespace rodalume
