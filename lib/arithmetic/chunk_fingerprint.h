// The fingerprint each pass takes of a chunk's words, as it computes from
// them: a chunk whose fingerprint differs between the passes changed while
// the run was reading it, however it was changed (written over in place,
// through a shared mapping, rewritten whole, torn by a writer while pass 2
// loaded it), whatever its size and times say.
//
// It is a keyed hash, its key drawn from the system's random source afresh
// for every run, so that no change made without the key (which never leaves
// the run's memory) passes but by chance: for any two different runs of words
// of a chunk's length, the two fingerprints agree with a probability, over the
// key, of at most 2^-32 + 2^-49.9. The hash is NH (as in UMAC) over blocks,
// then a polynomial over the blocks' values:
// - The words are cut into blocks of 256 (1 KiB), counted from the start of
//   each region: the first pair is a region of its own, the complex terms
//   another, so that a kernel's steps never straddle a block. Both passes cut
//   a chunk alike.
// - A block of words m_0, m_1, ... (their bits, 32-bit integers) with the
//   key's words k_0, k_1, ... gives NH = sum over pairs of
//   ((m_2i + k_2i) mod 2^32) ((m_2i+1 + k_2i+1) mod 2^32), mod 2^64. For
//   two different blocks of one length the NH values agree with a probability
//   of at most 2^-32 over the key words (NH's bound).
// - The blocks' values, each as two 32-bit halves, high first, and the word
//   count last, are the coefficients of a polynomial evaluated, by Horner's
//   rule, at the key's point r, mod p = 2^61 - 1. Where two chunks' values
//   differ in some block, the difference of their polynomials is not zero, of
//   degree at most 2 * 1026 (a chunk of at most 2^18 words has at most 1026
//   blocks: 1024 whole, the first pair's, and a partial one), so it vanishes
//   at no more than 2052 of the p points: 2052 / p < 2^-49.9.
// A chunk whose words changed keeps its fingerprint only if a changed block
// keeps its NH value (at most 2^-32) or the polynomials meet (at most
// 2^-49.9): hence the bound above, for each changed chunk and so for a run.
//
// The kernels fold the words they load into the hash while the words are in
// registers (FingerprintFolder), so that a pass takes no sweep of its own
// over a chunk for it; integer sums give the same value on every instruction
// set, thread count and kernel.
#pragma once

#include <sys/random.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace rodalume {

// Words per block of the hash: its key has as many NH words.
constexpr std::size_t fingerprint_block_words = 256;
// The kernels fold whole steps of this many words.
constexpr std::size_t fingerprint_step_words = 16;

// A run's key.
struct FingerprintKey {
    alignas(64) std::uint32_t nh[fingerprint_block_words] = {};
    std::uint64_t point = 0;  // r, below 2^61 - 1
};

// Where a key's random bytes come from: getrandom, and the device where
// getrandom is missing or refused (a seccomp filter may answer ENOSYS, EPERM
// or nothing at all). Tests give other sources.
struct RandomSource {
    ssize_t (*getrandom)(void* to, std::size_t bytes, unsigned flags) = ::getrandom;
    const char* device = "/dev/urandom";
};

// Fills `key` from `source`, in a bounded number of calls; 0, or the error
// number when neither getrandom nor the device gives its bytes.
int draw_fingerprint_key(FingerprintKey& key, const RandomSource& source = RandomSource{});

// A fingerprint being taken.
struct ChunkFingerprint {
    explicit ChunkFingerprint(const FingerprintKey& run_key) : key(&run_key) {}
    const FingerprintKey* key;
    std::uint64_t block_nh = 0;    // the NH of the words of the block so far
    std::size_t block_words = 0;   // how many words the block has so far
    std::uint64_t polynomial = 0;  // Horner's sum of the blocks before it, mod 2^61 - 1
};

// GCC's and clang's 128-bit integers, which -Wpedantic would name.
__extension__ typedef unsigned __int128 FingerprintProduct;

// The polynomial's prime, 2^61 - 1.
constexpr std::uint64_t fingerprint_prime = (std::uint64_t{1} << 61) - 1;

// (a r + c) mod 2^61 - 1, for a and r below it and c below 2^64 - 2^61:
// inline, so that a kernel's loop ends a block without a call, which would
// spill its vector registers.
inline std::uint64_t fingerprint_horner_step(std::uint64_t a, std::uint64_t r, std::uint64_t c) {
    const FingerprintProduct product = static_cast<FingerprintProduct>(a) * r + c;
    // 2^61 = 1 modulo the prime: the high part folds onto the low.
    std::uint64_t sum =
        static_cast<std::uint64_t>(product & fingerprint_prime) + static_cast<std::uint64_t>(product >> 61);
    sum = (sum & fingerprint_prime) + (sum >> 61);
    return sum >= fingerprint_prime ? sum - fingerprint_prime : sum;
}

// The polynomial with a block whose NH is `nh` added: its two halves, high first.
inline std::uint64_t fingerprint_with_block(std::uint64_t polynomial, std::uint64_t r, std::uint64_t nh) {
    return fingerprint_horner_step(fingerprint_horner_step(polynomial, r, nh >> 32), r, nh & 0xffffffffu);
}

// Ends the block in progress, so that the next words start a region.
void start_fingerprint_region(ChunkFingerprint& fingerprint);

// Folds `n` words (even) into the block in progress, and the blocks they fill.
void fold_fingerprint(ChunkFingerprint& fingerprint, const float* words, std::size_t n);

// The fingerprint of the `n` words folded into `fingerprint`.
std::uint64_t finish_fingerprint(ChunkFingerprint& fingerprint, std::uint64_t n);

// The NH sums held in vector registers while a kernel's loop folds whole
// steps into them: a template so that each kernel's file compiles it for its
// own instruction set, each instantiation a function of its own; the sums
// are the instruction set's own vectors (generic 64-byte vectors would be
// split and shuffled through memory on AVX2, and their products taken as
// full 64-bit ones), with the 32x32->64 products of vpmuludq. It starts a
// region. Without a fingerprint (a null pointer) it folds nothing.
template <class InstructionSet>
class FingerprintFolder {
public:
    explicit FingerprintFolder(ChunkFingerprint* fingerprint) : fingerprint_(fingerprint) {
        if (!fingerprint_) return;
        start_fingerprint_region(*fingerprint_);
        key_ = fingerprint_->key->nh;
        point_ = fingerprint_->key->point;
        polynomial_ = fingerprint_->polynomial;
    }

    bool on() const { return fingerprint_ != nullptr; }

    // Puts the sums back into the fingerprint, before any other folding.
    void save() {
        if (!fingerprint_) return;
        fingerprint_->block_nh += total(sums_);
        fingerprint_->block_words = position_;
        fingerprint_->polynomial = polynomial_;
        sums_ = Sums{};
    }

    // `n` words, whole steps of 16.
    void fold_blocks(const float* words, std::size_t n) {
        for (std::size_t k = 0; k < n; k += fingerprint_step_words) {
            add_step(sums_, words + k, key_ + position_);
            position_ += fingerprint_step_words;
            if (position_ == fingerprint_block_words) {
                polynomial_ = fingerprint_with_block(polynomial_, point_, total(sums_));
                sums_ = Sums{};
                position_ = 0;
            }
        }
    }

private:
    // Each 64-bit lane of the sums adds the products of its pairs: the two
    // words of a pair, key added, times each other. (Vectors go by
    // reference: by value, they would change the ABI between files built
    // with and without these instruction sets.)
#if defined(__AVX512F__)
    using Sums = __m512i;
    static void add_step(Sums& sums, const float* words, const std::uint32_t* key) {
        const __m512i pairs = _mm512_add_epi32(_mm512_loadu_si512(words), _mm512_load_si512(key));
        sums = _mm512_add_epi64(sums, _mm512_mul_epu32(pairs, _mm512_srli_epi64(pairs, 32)));
    }
    // Not _mm512_reduce_add_epi64, which GCC 12 writes as a signed sum that
    // may overflow.
    static std::uint64_t total(const Sums& sums) {
        const __m256i quarter = _mm256_add_epi64(_mm512_castsi512_si256(sums), _mm512_extracti64x4_epi64(sums, 1));
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(quarter), _mm256_extracti128_si256(quarter, 1));
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
               static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
    }
#elif defined(__AVX2__)
    struct Sums {
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    };
    static void add_half(__m256i& sums, const float* words, const std::uint32_t* key) {
        const __m256i pairs = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)),
                                               _mm256_load_si256(reinterpret_cast<const __m256i*>(key)));
        sums = _mm256_add_epi64(sums, _mm256_mul_epu32(pairs, _mm256_srli_epi64(pairs, 32)));
    }
    static void add_step(Sums& sums, const float* words, const std::uint32_t* key) {
        add_half(sums.low, words, key);
        add_half(sums.high, words + 8, key + 8);
    }
    static std::uint64_t total(const Sums& sums) {
        const __m256i sum = _mm256_add_epi64(sums.low, sums.high);
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
               static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
    }
#else
    struct Sums {
        std::uint64_t lanes[fingerprint_step_words / 2] = {};
    };
    static void add_step(Sums& sums, const float* words, const std::uint32_t* key) {
        for (std::size_t lane = 0; lane < fingerprint_step_words / 2; ++lane) {
            std::uint32_t pair[2];
            std::memcpy(pair, words + 2 * lane, sizeof pair);
            sums.lanes[lane] +=
                std::uint64_t{std::uint32_t(pair[0] + key[2 * lane])} * std::uint32_t(pair[1] + key[2 * lane + 1]);
        }
    }
    static std::uint64_t total(const Sums& sums) {
        std::uint64_t sum = 0;
        for (std::uint64_t lane : sums.lanes) sum += lane;
        return sum;
    }
#endif

    ChunkFingerprint* fingerprint_;
    const std::uint32_t* key_ = nullptr;
    std::uint64_t point_ = 0;
    std::uint64_t polynomial_ = 0;
    std::size_t position_ = 0;
    Sums sums_ = Sums{};
};

}  // namespace rodalume
