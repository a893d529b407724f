#include "chunk_fingerprint.h"

namespace rodalume {

void fold_fingerprint(FingerprintLanes& lanes, const float* words, std::size_t n) {
    const std::size_t whole = n / fingerprint_block_words * fingerprint_block_words;
    FingerprintFolder<void> folder(&lanes);
    folder.fold_blocks(words, whole);
    folder.save();
    for (std::size_t k = whole, lane = 0; k < n; ++k, ++lane) {
        std::uint32_t bits;
        std::memcpy(&bits, words + k, sizeof bits);
        lanes.sum[lane] += bits;
        lanes.weighted[lane] += lanes.sum[lane];
    }
}

std::uint64_t finish_fingerprint(const FingerprintLanes& lanes, std::uint64_t n) {
    // Lanes folded in with distinct odd multipliers, so that a change in one
    // lane cannot be cancelled by the same change in another.
    std::uint64_t fingerprint = n;
    for (std::size_t lane = 0; lane < fingerprint_block_words; ++lane) {
        fingerprint = fingerprint * 0x9e3779b97f4a7c15u + lanes.sum[lane];
        fingerprint = fingerprint * 0xc2b2ae3d27d4eb4fu + lanes.weighted[lane];
    }
    return fingerprint;
}

}  // namespace rodalume
