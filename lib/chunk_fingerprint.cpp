#include "chunk_fingerprint.h"

#include <cstring>

namespace rodalume {

namespace {

constexpr std::size_t lanes = 16;

// Sixteen 32-bit lanes as one value: the compiler makes one AVX-512 addition
// of it, two AVX2 ones or four SSE2 ones, whichever the build is for. Left
// to vectorize a loop over arrays of sixteen, it split them unevenly between
// vector and scalar registers.
typedef std::uint32_t Lanes __attribute__((vector_size(lanes * sizeof(std::uint32_t))));

}  // namespace

// A Fletcher sum in independent 32-bit lanes: in cache right after the load,
// it costs far less than the load itself. `sum` changes by d when one word
// changes by d, and `weighted` by d times the word's distance from the end of
// its lane, so words that trade places change `weighted` too.
//
// Built also for AVX2 and AVX-512 and chosen at load time: on 512 KiB in
// cache the wider additions run several times as fast as the base build's
// (see BENCHMARKS.md). Integer additions give the same sum on every path.
// Other processors build the one plain version.
#if defined(__x86_64__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
std::uint64_t fingerprint_words(const float* words, std::size_t n) {
    Lanes sum = {};
    Lanes weighted = {};
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        Lanes bits;
        std::memcpy(&bits, words + k, sizeof bits);
        sum += bits;
        weighted += sum;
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
