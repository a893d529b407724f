#include "chunk_fingerprint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rodalume {

namespace {

// A source that keeps answering with nothing, or is interrupted without end,
// is given up on after this many calls.
constexpr int most_calls = 64;

// Fills `bytes` bytes from `source` (getrandom's signature); false when it
// is missing, refused (a filter may answer ENOSYS or EPERM, or 0 bytes) or
// gives too little, with `error` set to a cause worth naming.
bool fill_from(const RandomSource& source, unsigned char* at, std::size_t bytes, int& error) {
    for (int call = 0; bytes > 0; ++call) {
        if (call == most_calls) {
            error = EIO;
            return false;
        }
        const ssize_t got = source.getrandom(at, bytes, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = got < 0 ? errno : EIO;
            return false;
        }
        at += got;
        bytes -= static_cast<std::size_t>(got);
    }
    return true;
}

// The same from the device, for systems or filters without getrandom.
bool fill_from_device(const RandomSource& source, unsigned char* at, std::size_t bytes, int& error) {
    const int fd = open(source.device, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    for (int call = 0; bytes > 0; ++call) {
        const ssize_t got = call == most_calls ? 0 : read(fd, at, bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = got < 0 ? errno : EIO;
            close(fd);
            return false;
        }
        at += got;
        bytes -= static_cast<std::size_t>(got);
    }
    close(fd);
    return true;
}

// Fills `bytes` bytes from the system's random source: getrandom, and the
// device where getrandom fails, as well-kept libraries do. 0, or the error
// number of the device when neither gives them.
int random_bytes(const RandomSource& source, void* to, std::size_t bytes) {
    auto* at = static_cast<unsigned char*>(to);
    int error = 0;
    if (fill_from(source, at, bytes, error)) return 0;
    if (fill_from_device(source, at, bytes, error)) return 0;
    return error;
}

}  // namespace

int draw_fingerprint_key(FingerprintKey& key, const RandomSource& source) {
    if (int error = random_bytes(source, key.nh, sizeof key.nh)) return error;
    // Uniform below the prime: 61 random bits, drawn again in the one case
    // (all ones) that is not, which a working source gives once in 2^61
    // draws; a source that keeps giving it is broken.
    for (int draw = 0; draw < 4; ++draw) {
        if (int error = random_bytes(source, &key.point, sizeof key.point)) return error;
        key.point &= fingerprint_prime;
        if (key.point != fingerprint_prime) return 0;
    }
    return EIO;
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
