#include "chunk_fingerprint.h"

#include <cstring>

namespace rodalume {

// A Fletcher sum in independent 32-bit lanes, so that the compiler turns it
// into vector additions: in cache right after the load, it costs far less
// than the load itself. `sum` changes by d when one word changes by d, and
// `weighted` by d times the word's distance from the end of its lane, so
// words that trade places change `weighted` too.
//
// Built also for AVX2 and AVX-512 and chosen at load time: on 512 KiB in
// cache that runs 7 to 10 times as fast as the base build's 4-lane additions
// through a copy on the stack (see BENCHMARKS.md). Integer additions give the
// same sum on every path. Other processors build the one plain version.
#if defined(__x86_64__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
std::uint64_t fingerprint_words(const float* words, std::size_t n) {
    constexpr std::size_t lanes = 16;
    std::uint32_t sum[lanes] = {};
    std::uint32_t weighted[lanes] = {};
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        // Word by word, not through a 16-word copy on the stack: the
        // compiler then loads the words straight into vector registers.
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            std::uint32_t bits;
            std::memcpy(&bits, words + k + lane, sizeof bits);
            sum[lane] += bits;
            weighted[lane] += sum[lane];
        }
    }
    for (std::size_t lane = 0; k < n; ++k, ++lane) {
        std::uint32_t bits;
        std::memcpy(&bits, words + k, sizeof bits);
        sum[lane] += bits;
        weighted[lane] += sum[lane];
    }
    // Lanes folded in with distinct odd multipliers, so that a change in one
    // lane cannot be cancelled by the same change in another.
    std::uint64_t fingerprint = n;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        fingerprint = fingerprint * 0x9e3779b97f4a7c15u + sum[lane];
        fingerprint = fingerprint * 0xc2b2ae3d27d4eb4fu + weighted[lane];
    }
    return fingerprint;
}

}  // namespace rodalume
