#include "spectrum_steps.h"

#include <algorithm>
#include <cmath>

namespace rodalume {

namespace {

// The words of a run at `offset` that belong to the first pair: the first
// two of the run at offset 0, none elsewhere.
std::size_t first_pair_words(std::uint64_t offset, std::size_t n) { return offset == 0 && n >= 2 ? 2 : 0; }

}  // namespace

namespace {

constexpr std::uint64_t prime = (std::uint64_t{1} << 61) - 1;

std::uint64_t reduced(std::uint64_t x) {
    // 2^61 is 1 modulo the prime.
    x = (x & prime) + (x >> 61);
    return x >= prime ? x - prime : x;
}

std::uint64_t add_modulo(std::uint64_t a, std::uint64_t b) { return reduced(reduced(a) + reduced(b)); }

// g: splitmix64's finalizer, a bijection of 64-bit words whose every output
// bit depends on every input bit, so that offsets however regular (multiples
// of a power of 2, as splits often are) give values with no relation that a
// sum could cancel.
std::uint64_t boundary_value(std::uint64_t offset) {
    std::uint64_t x = offset + 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return reduced(x ^ (x >> 31));
}

// g(start) - g(end) modulo the prime.
std::uint64_t run_boundaries(std::uint64_t start, std::uint64_t end) {
    return add_modulo(boundary_value(start), prime - boundary_value(end));
}

// A count that sticks at UINT64_MAX rather than wrap, so that no number of
// merges brings it back to a count that looks right.
std::uint64_t add_counts(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

}  // namespace

void cover_run(Coverage& covered, std::uint64_t offset, std::uint64_t n) {
    if (n == 0) return;
    covered.words = add_counts(covered.words, n);
    covered.end = std::max(covered.end, offset + n);
    covered.first_pairs = add_counts(covered.first_pairs, offset == 0);
    covered.boundary_hash = add_modulo(covered.boundary_hash, run_boundaries(offset, offset + n));
}

void merge_coverage(Coverage& covered, const Coverage& part) {
    covered.words = add_counts(covered.words, part.words);
    covered.end = std::max(covered.end, part.end);
    covered.first_pairs = add_counts(covered.first_pairs, part.first_pairs);
    covered.boundary_hash = add_modulo(covered.boundary_hash, part.boundary_hash);
}

bool covers_whole_spectrum(const Coverage& covered) {
    // words is exact (it sticks past 2^64 - 1, an odd count no end can be).
    return covered.first_pairs == 1 && covered.words == covered.end &&
           reduced(covered.boundary_hash) == run_boundaries(0, covered.end);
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
    plan.final_factor = request.unscaled ? 1.0f : final_factor_for(request.requested_factor, plan.peakout);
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
        const float first = reciprocal_real(in[0], water) * plan.final_factor;
        const float second = reciprocal_real(in[1], water) * plan.final_factor;
        out[0] = first;
        out[1] = second;
        written.nonfinite_first_pair += !std::isfinite(first) + !std::isfinite(second);
    }
    const std::size_t term_words = n - pair;
    // Counted apart from the kernel, which may overwrite the terms; a loop of
    // squares, and only with the water level on.
    if (water.on) written.raised_terms += kernel.count_raised_terms(in + pair, term_words / 2, water);
    written.nonfinite_terms += kernel.reciprocal(in + pair, out + pair, term_words / 2, plan.final_factor, water, also);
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
