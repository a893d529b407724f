#include "spectrum_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "reciprocal.h"

namespace rodalume {

namespace {

std::uint64_t count_nonfinite(const float* words, std::size_t n) {
    std::uint64_t count = 0;
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t bits;
        std::memcpy(&bits, &words[k], sizeof bits);
        count += (bits & 0x7f800000u) == 0x7f800000u;
    }
    return count;
}

// The words [first, first + n) of chunk `index`, and how many of them belong
// to the first pair (which only chunk 0 holds).
struct Chunk {
    std::uint64_t first;
    std::size_t words;
    std::size_t pair_words;
};

Chunk chunk_at(std::uint64_t index, std::uint64_t total_words) {
    const std::uint64_t first = index * chunk_words;
    const auto words = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_words, total_words - first));
    return Chunk{first, words, index == 0 ? std::size_t{2} : std::size_t{0}};
}

std::uint64_t chunk_count(std::uint64_t total_words) {
    return (total_words + chunk_words - 1) / chunk_words;
}

}  // namespace

Outcome scan_peak(const SpectrumInput& input, PeakScan& scan) {
    const std::unique_ptr<float[]> buffer(new float[chunk_words]);
    for (std::uint64_t index = 0; index < chunk_count(input.words); ++index) {
        const Chunk chunk = chunk_at(index, input.words);
        if (auto failure = load_fft(input, chunk.first, chunk.words, buffer.get())) return failure;
        if (chunk.pair_words) {
            scan.first_word = buffer[0];
            scan.second_word = buffer[1];
            // The peak starts from word 0 alone: word 1 is never weighed.
            scan.peakout = std::fabs(reciprocal_real(buffer[0]));
        }
        const std::size_t terms = (chunk.words - chunk.pair_words) / 2;
        scan.peakout = fold_peak(scan.peakout, terms_peak(buffer.get() + chunk.pair_words, terms));
    }
    return std::nullopt;
}

Outcome write_reciprocal(const SpectrumInput& input, const OutputFile& output, float norm,
                         WrittenSpectrum& written) {
    const std::unique_ptr<float[]> buffer(new float[chunk_words]);
    for (std::uint64_t index = 0; index < chunk_count(input.words); ++index) {
        const Chunk chunk = chunk_at(index, input.words);
        if (auto failure = load_fft(input, chunk.first, chunk.words, buffer.get())) return failure;
        if (chunk.pair_words) {
            buffer[0] = reciprocal_real(buffer[0]) * norm;
            buffer[1] = reciprocal_real(buffer[1]) * norm;
            written.nonfinite_first_pair = count_nonfinite(buffer.get(), 2);
        }
        float* terms = buffer.get() + chunk.pair_words;
        const std::size_t term_words = chunk.words - chunk.pair_words;
        reciprocal(terms, terms, term_words / 2, norm);
        written.nonfinite_terms += count_nonfinite(terms, term_words);
        if (auto failure = save_fft(output, chunk.first, chunk.words, buffer.get())) return failure;
    }
    return std::nullopt;
}

}  // namespace rodalume
