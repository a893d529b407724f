#include "chunk_fingerprint.h"

#include <sys/random.h>

#include <cerrno>

namespace rodalume {

namespace {

// Fills `bytes` bytes from the system's random source.
int random_bytes(void* to, std::size_t bytes) {
    auto* at = static_cast<unsigned char*>(to);
    while (bytes > 0) {
        const ssize_t got = getrandom(at, bytes, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        at += got;
        bytes -= static_cast<std::size_t>(got);
    }
    return 0;
}

}  // namespace

int draw_fingerprint_key(FingerprintKey& key) {
    if (int error = random_bytes(key.nh, sizeof key.nh)) return error;
    // Uniform below the prime: 61 random bits, drawn again in the one case
    // (all ones) that is not.
    do {
        if (int error = random_bytes(&key.point, sizeof key.point)) return error;
        key.point &= fingerprint_prime;
    } while (key.point == fingerprint_prime);
    return 0;
}

namespace {

void end_block(ChunkFingerprint& fingerprint) {
    fingerprint.polynomial =
        fingerprint_with_block(fingerprint.polynomial, fingerprint.key->point, fingerprint.block_nh);
    fingerprint.block_nh = 0;
    fingerprint.block_words = 0;
}

}  // namespace

void start_fingerprint_region(ChunkFingerprint& fingerprint) {
    if (fingerprint.block_words != 0) end_block(fingerprint);
}

void fold_fingerprint(ChunkFingerprint& fingerprint, const float* words, std::size_t n) {
    const std::uint32_t* key = fingerprint.key->nh;
    for (std::size_t k = 0; k < n; k += 2) {
        std::uint32_t pair[2];
        std::memcpy(pair, words + k, sizeof pair);
        const std::size_t at = fingerprint.block_words;
        fingerprint.block_nh += std::uint64_t{std::uint32_t(pair[0] + key[at])} * std::uint32_t(pair[1] + key[at + 1]);
        fingerprint.block_words += 2;
        if (fingerprint.block_words == fingerprint_block_words) end_block(fingerprint);
    }
}

std::uint64_t finish_fingerprint(ChunkFingerprint& fingerprint, std::uint64_t n) {
    start_fingerprint_region(fingerprint);
    // The count as a last coefficient, below 2^64 - 2^61 as any chunk's is.
    return fingerprint_horner_step(fingerprint.polynomial, fingerprint.key->point, n);
}

}  // namespace rodalume
