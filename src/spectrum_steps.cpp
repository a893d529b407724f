#include "spectrum_steps.h"

#include <algorithm>
#include <cstring>

namespace rodalume {

namespace {

// Counts of 32 bits, a block at a time, let the loop take more words a step.
std::uint64_t count_nonfinite(const float* words, std::size_t n) {
    constexpr std::size_t block = std::size_t{1} << 30;
    std::uint64_t count = 0;
    for (std::size_t first = 0; first < n; first += block) {
        const std::size_t end = std::min(n, first + block);
        std::uint32_t in_block = 0;
        for (std::size_t k = first; k < end; ++k) {
            std::uint32_t bits;
            std::memcpy(&bits, &words[k], sizeof bits);
            in_block += (bits & 0x7f800000u) == 0x7f800000u;
        }
        count += in_block;
    }
    return count;
}

// The words of a run at `offset` that belong to the first pair: the first
// two of the run at offset 0, none elsewhere.
std::size_t first_pair_words(std::uint64_t offset, std::size_t n) {
    return offset == 0 && n >= 2 ? 2 : 0;
}

}  // namespace

void scan_run(const float* words, std::uint64_t offset, std::size_t n, const Kernel& kernel, SpectrumScan& scan) {
    const std::size_t pair = first_pair_words(offset, n);
    if (pair) {
        scan.first_word = words[0];
        scan.second_word = words[1];
        ++scan.first_pairs;
    }
    kernel.scan_terms(words + pair, (n - pair) / 2, scan.terms);
    scan.words += n;
    if (n) scan.end = std::max(scan.end, offset + n);
}

void merge_spectrum_scans(SpectrumScan& scan, const SpectrumScan& part) {
    if (part.first_pairs && !scan.first_pairs) {
        scan.first_word = part.first_word;
        scan.second_word = part.second_word;
    }
    merge_scans(scan.terms, part.terms);
    scan.words += part.words;
    scan.end = std::max(scan.end, part.end);
    scan.first_pairs += part.first_pairs;
}

bool covers_whole_spectrum(const SpectrumScan& scan) {
    return scan.first_pairs == 1 && scan.words == scan.end;
}

SpectrumReciprocal plan_reciprocal(const SpectrumScan& scan, const PlanRequest& request) {
    SpectrumReciprocal plan;
    plan.water = request.water_level_db
                     ? water_level_for(*request.water_level_db, scan.first_word, scan.second_word, scan.terms)
                     : WaterLevel{};
    plan.peakout = spectrum_peak(scan.first_word, scan.terms, plan.water);
    // Multiplying by exactly 1 leaves every word's bits as they are, NaN
    // payloads included: the unscaled words are the scaled run's before
    // scaling.
    plan.norm = request.unscaled ? 1.0f : apply_norm(request.factor, plan.peakout);
    return plan;
}

void apply_run(const float* in, float* out, std::uint64_t offset, std::size_t n, const Kernel& kernel,
               const SpectrumReciprocal& plan, WrittenSpectrum& written) {
    const WaterLevel& water = plan.water;
    const std::size_t pair = first_pair_words(offset, n);
    if (pair) {
        written.raised_real_words += raises_real(in[0], water) + raises_real(in[1], water);
        // Word 1 is read before it is written, so `in` may be `out`.
        const float first = reciprocal_real(in[0], water) * plan.norm;
        const float second = reciprocal_real(in[1], water) * plan.norm;
        out[0] = first;
        out[1] = second;
        written.nonfinite_first_pair += count_nonfinite(out, 2);
        ++written.first_pairs;
    }
    const std::size_t term_words = n - pair;
    // Counted apart from the kernel, which may overwrite the terms; a loop of
    // squares, and only with the water level on.
    if (water.on) written.raised_terms += kernel.count_raised_terms(in + pair, term_words / 2, water);
    kernel.reciprocal(in + pair, out + pair, term_words / 2, plan.norm, water);
    written.nonfinite_terms += count_nonfinite(out + pair, term_words);
    written.words += n;
}

void merge_written(WrittenSpectrum& written, const WrittenSpectrum& part) {
    written.nonfinite_first_pair += part.nonfinite_first_pair;
    written.nonfinite_terms += part.nonfinite_terms;
    written.raised_real_words += part.raised_real_words;
    written.raised_terms += part.raised_terms;
    written.words += part.words;
    written.first_pairs += part.first_pairs;
}

}  // namespace rodalume
