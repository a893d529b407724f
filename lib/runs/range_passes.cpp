/*
 * Scans or applies one range of a spectrum in chunks of range_chunk_words, each loaded from the
 * input and, when asked, swapped into host order. scan_range() records one fingerprint per chunk
 * index. apply_range() hands each chunk the fingerprint stored under the same index to
 * apply_checked_chunk(). The two calls therefore need the same first, n and swap for their indices
 * to line up. Both run on best_kernel().
 */
#include "range_passes.h"

#include <algorithm>
#include <vector>

#include "arithmetic/kernel.h"
#include "spectrum_passes.h"

namespace rodalume {

namespace {

// Each range chunk must fit in a pass chunk and hold whole pairs of words.
static_assert(range_chunk_words <= chunk_words && range_chunk_words % 2 == 0,
              "a range's chunk must be a whole number of terms the fingerprint's bound holds for");

// Calls `step(first, n, words)` with each chunk of the range loaded, in host
// order, into one buffer.
template <class Step>
MaybeFailure for_each_range_chunk(const SpectrumInput& input, bool swap, std::uint64_t first, std::uint64_t n,
                                  Step step) {
    // The buffer holds one chunk, or the whole range if it is smaller; when n is 0 it is empty and
    // the loop never runs.
    std::vector<float> words(static_cast<std::size_t>(std::min<std::uint64_t>(n, range_chunk_words)));
    // `index` numbers the chunks from 0 within the range: a range of two and a half chunks gives
    // indices 0, 1 and 2, the last holding half a chunk.
    for (std::uint64_t done = 0, index = 0; done < n; done += range_chunk_words, ++index) {
        const auto some = static_cast<std::size_t>(std::min<std::uint64_t>(range_chunk_words, n - done));
        // The first failure, whether of a load or of a step, ends the loop and is returned.
        if (auto failure = load_fft(input, first + done, some, words.data())) return failure;
        if (swap) swap_word_bytes(words.data(), some);
        if (auto failure = step(index, first + done, some, words.data())) return failure;
    }
    return std::nullopt;
}

}  // namespace

MaybeFailure scan_range(const SpectrumInput& input, bool swap, const FingerprintKey& key, std::uint64_t first,
                        std::uint64_t n, SpectrumScan& scan, std::uint64_t* fingerprints) {
    // Resets the scan, so that it covers only this range.
    scan = SpectrumScan{};
    const Kernel& kernel = best_kernel();
    return for_each_range_chunk(input, swap, first, n,
                                [&](std::uint64_t index, std::uint64_t at, std::size_t some, float* words) {
                                    // `fingerprints` needs one entry per chunk, that is n divided
                                    // by range_chunk_words, rounded up.
                                    fingerprints[index] = scan_fingerprinted_chunk(words, at, some, kernel, key, scan);
                                    return MaybeFailure{};
                                });
}

MaybeFailure apply_range(const SpectrumInput& input, bool swap, const FingerprintKey& key,
                         const SpectrumReciprocal& plan, std::uint64_t first, std::uint64_t n,
                         const std::uint64_t* fingerprints, const OutputFile& output, WrittenSpectrum& written) {
    // Resets the counts, so that they cover only this range.
    written = WrittenSpectrum{};
    const Kernel& kernel = best_kernel();
    return for_each_range_chunk(
        input, swap, first, n, [&](std::uint64_t index, std::uint64_t at, std::size_t some, float* words) {
            // A failure here returns before the chunk is saved, so nothing of that chunk is
            // written.
            if (auto failure =
                    apply_checked_chunk(input, words, at, some, kernel, plan, key, fingerprints[index], written)) {
                return failure;
            }
            // Swaps the results back, so that the output is written in the input's byte order.
            if (swap) swap_word_bytes(words, some);
            return save_fft(output, at, some, words);
        });
}

}  // namespace rodalume
