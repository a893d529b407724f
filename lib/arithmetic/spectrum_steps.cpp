#include "spectrum_steps.h"

#include <algorithm>
#include <cmath>

namespace rodalume {

namespace {

// The words of a run at `offset` that belong to the first pair: the first
// two of the run at offset 0, none elsewhere.
std::size_t first_pair_words(std::uint64_t offset, std::size_t n) {
    return offset == 0 && n >= 2 ? 2 : 0;
}

}  // namespace

void cover_run(Coverage& covered, std::uint64_t offset, std::uint64_t n) {
    if (n == 0) return;
    covered.words += n;
    covered.end = std::max(covered.end, offset + n);
    covered.first_pairs += offset == 0;
    // The sum of 2k + 1 for k from offset to offset + n - 1; unsigned
    // arithmetic wraps, and the check needs only the sums' residues.
    const std::uint64_t end = offset + n;
    covered.index_sum += end * end - offset * offset;
}

void merge_coverage(Coverage& covered, const Coverage& part) {
    covered.words += part.words;
    covered.end = std::max(covered.end, part.end);
    covered.first_pairs += part.first_pairs;
    covered.index_sum += part.index_sum;
}

bool covers_whole_spectrum(const Coverage& covered) {
    return covered.first_pairs == 1 && covered.words == covered.end && covered.index_sum == covered.end * covered.end;
}

namespace {

// What scan_run takes of a run besides its terms: the first pair and the
// words covered.
void scan_around_terms(const float* words, std::uint64_t offset, std::size_t n, SpectrumScan& scan) {
    if (first_pair_words(offset, n)) {
        scan.first_word = words[0];
        scan.second_word = words[1];
    }
    cover_run(scan.covered, offset, n);
}

}  // namespace

void scan_run(const float* words, std::uint64_t offset, std::size_t n, const Kernel& kernel, SpectrumScan& scan,
              ChunkFingerprint* fingerprint) {
    const std::size_t pair = first_pair_words(offset, n);
    scan_around_terms(words, offset, n, scan);
    // The first pair starts the lanes, as in apply_run.
    if (fingerprint) fold_fingerprint(*fingerprint, words, pair);
    kernel.scan_terms(words + pair, (n - pair) / 2, scan.terms, fingerprint);
}

void merge_spectrum_scans(SpectrumScan& scan, const SpectrumScan& part) {
    if (part.covered.first_pairs && !scan.covered.first_pairs) {
        scan.first_word = part.first_word;
        scan.second_word = part.second_word;
    }
    merge_scans(scan.terms, part.terms);
    merge_coverage(scan.covered, part.covered);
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

namespace {

// apply_run, with what the kernel also takes of the terms as it loads them.
void apply_to_run(const float* in, float* out, std::uint64_t offset, std::size_t n, const Kernel& kernel,
                  const SpectrumReciprocal& plan, WrittenSpectrum& written, const WhileLoading& also) {
    const WaterLevel& water = plan.water;
    const std::size_t pair = first_pair_words(offset, n);
    if (also.fingerprint) fold_fingerprint(*also.fingerprint, in, pair);
    if (pair) {
        written.raised_real_words += raises_real(in[0], water) + raises_real(in[1], water);
        // Word 1 is read before it is written, so `in` may be `out`.
        const float first = reciprocal_real(in[0], water) * plan.norm;
        const float second = reciprocal_real(in[1], water) * plan.norm;
        out[0] = first;
        out[1] = second;
        written.nonfinite_first_pair += !std::isfinite(first) + !std::isfinite(second);
    }
    const std::size_t term_words = n - pair;
    // Counted apart from the kernel, which may overwrite the terms; a loop of
    // squares, and only with the water level on.
    if (water.on) written.raised_terms += kernel.count_raised_terms(in + pair, term_words / 2, water);
    written.nonfinite_terms += kernel.reciprocal(in + pair, out + pair, term_words / 2, plan.norm, water, also);
    cover_run(written.covered, offset, n);
}

}  // namespace

void apply_run(const float* in, float* out, std::uint64_t offset, std::size_t n, const Kernel& kernel,
               const SpectrumReciprocal& plan, WrittenSpectrum& written, ChunkFingerprint* fingerprint) {
    apply_to_run(in, out, offset, n, kernel, plan, written, WhileLoading{fingerprint, nullptr});
}

void scan_and_apply_run(const float* in, float* out, std::uint64_t offset, std::size_t n, const Kernel& kernel,
                        const SpectrumReciprocal& plan, SpectrumScan& scan, WrittenSpectrum& written) {
    // Before the words are overwritten, when `out` is `in`.
    scan_around_terms(in, offset, n, scan);
    apply_to_run(in, out, offset, n, kernel, plan, written, WhileLoading{nullptr, &scan.terms});
}

void merge_written(WrittenSpectrum& written, const WrittenSpectrum& part) {
    written.nonfinite_first_pair += part.nonfinite_first_pair;
    written.nonfinite_terms += part.nonfinite_terms;
    written.raised_real_words += part.raised_real_words;
    written.raised_terms += part.raised_terms;
    merge_coverage(written.covered, part.covered);
}

}  // namespace rodalume
