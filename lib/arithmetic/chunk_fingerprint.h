// A cheap fingerprint of a chunk's words, taken by each pass on its own load
// of the chunk: a chunk whose fingerprint differs between the passes changed
// while the run was reading it, however it was changed (written over in
// place, through a shared mapping, rewritten whole), whatever its size and
// times say.
//
// It is a position-sensitive sum of the words' bits, as they were read: a
// change to any one word always changes it, and other changes (words
// exchanged, a run of words rewritten) all but always do. Not a cryptographic
// hash: it guards against accidents, not against a writer who means to keep it.
//
// The words fold in blocks of 16 into 16 independent 32-bit lanes (a Fletcher
// sum a lane: `sum` changes by d when one word changes by d, and `weighted`
// by d times the word's distance from the end of its lane, so words that
// trade places change `weighted` too). The kernels fold the blocks they load
// while the words are in registers, so that a pass takes no sweep of its own
// over the chunk for it; integer additions give the same lanes on every
// instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rodalume {

constexpr std::size_t fingerprint_block_words = 16;

// The lanes of a fingerprint being taken.
struct FingerprintLanes {
    std::uint32_t sum[fingerprint_block_words] = {};
    std::uint32_t weighted[fingerprint_block_words] = {};
};

// Folds `n` words into `lanes`: whole blocks of 16, then what is left lane by
// lane. Words fold in the order of the calls; a call that leaves part of a
// block must be the last, or start the lanes' words (as the first pair does).
void fold_fingerprint(FingerprintLanes& lanes, const float* words, std::size_t n);

// The fingerprint of `n` words folded into `lanes`.
std::uint64_t finish_fingerprint(const FingerprintLanes& lanes, std::uint64_t n);

// The lanes held in vector registers while a kernel's loop folds whole blocks
// into them: a template so that each kernel's file compiles it for its own
// instruction set (one AVX-512 addition a block, two AVX2 ones or four SSE2
// ones), each instantiation a function of its own. Without lanes (a null
// pointer) it folds nothing.
template <class InstructionSet>
class FingerprintFolder {
public:
    explicit FingerprintFolder(FingerprintLanes* lanes) : lanes_(lanes) {
        if (!lanes_) return;
        std::memcpy(&sum_, lanes_->sum, sizeof sum_);
        std::memcpy(&weighted_, lanes_->weighted, sizeof weighted_);
    }

    bool on() const { return lanes_ != nullptr; }

    // Puts the registers back into the lanes, before any other folding.
    void save() const {
        if (!lanes_) return;
        std::memcpy(lanes_->sum, &sum_, sizeof sum_);
        std::memcpy(lanes_->weighted, &weighted_, sizeof weighted_);
    }

    // `words` whole blocks of 16 words.
    void fold_blocks(const float* words, std::size_t n) {
        for (std::size_t k = 0; k < n; k += fingerprint_block_words) {
            Vector bits;
            std::memcpy(&bits, words + k, sizeof bits);
            sum_ += bits;
            weighted_ += sum_;
        }
    }

private:
    typedef std::uint32_t Vector __attribute__((vector_size(fingerprint_block_words * sizeof(std::uint32_t))));
    FingerprintLanes* lanes_;
    Vector sum_ = {};
    Vector weighted_ = {};
};

}  // namespace rodalume
