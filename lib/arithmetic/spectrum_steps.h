// The steps of a run on any run of a spectrum's words: scan it, plan the
// reciprocal from the merged scans, and apply the plan to it. The file passes
// load a chunk and take a step on it; the in-memory run and the library's
// pieces take the same steps on memory. Runs split anywhere at even word
// offsets, scanned and applied in any order, give the same bits and counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "chunk_fingerprint.h"
#include "kernel.h"
#include "reciprocal.h"

namespace rodalume {

// Which words of a spectrum runs covered, in counts of a fixed size: merged,
// they tell whether the runs make up words 0 to end - 1 once each.
//
// A word's multiplicity, the runs that hold it, steps up by one at each run's
// start and down by one at its end; it is 1 on words 0 to end - 1 and 0
// elsewhere exactly when the starts less the ends, as a sum of points, are
// the point 0 less the point end. `boundary_hash` hashes that sum: each run adds
// g(start) - g(end) modulo the prime 2^61 - 1, g a fixed mixer of the word
// offset. A wrong cover whose sum of points is not the right one modulo the
// prime matches only when a nonzero combination of g's values vanishes: for g
// as good as random, with probability at most 9 / 2^64 < 2^-60, whatever the
// sizes. One that is right modulo the prime has some word held 2^61 - 1 times
// too often, which the exact count of words shows.
struct Coverage {
    std::uint64_t words = 0;          // words covered, counted once per run; UINT64_MAX once past it
    std::uint64_t end = 0;            // one past the highest word covered
    std::uint64_t first_pairs = 0;    // runs that held words 0 and 1; UINT64_MAX once past it
    std::uint64_t boundary_hash = 0;  // the sum of g(start) - g(end) over the runs, modulo 2^61 - 1
};

// Adds the run of `n` words at word `offset`; offset + n must not pass 2^64 - 1.
void cover_run(Coverage& covered, std::uint64_t offset, std::uint64_t n);
void merge_coverage(Coverage& covered, const Coverage& part);
// Whether the runs cover words 0 to covered.end - 1 once each, but for the
// chance above.
bool covers_whole_spectrum(const Coverage& covered);

// What scans of runs of a spectrum find: the first pair as read, what the
// complex terms hold, and which words they covered.
struct SpectrumScan {
    float first_word = 0.0f;   // the input's word 0
    float second_word = 0.0f;  // the input's word 1
    TermsScan terms;
    Coverage covered;
};

// Adds the `n` words (even) at word `offset` (even) of a spectrum to `scan`;
// offset 0 holds the first pair. The words also fold into `fingerprint`, when
// given: with apply_run's, the same words give the same fingerprint.
void scan_run(const float* words, std::uint64_t offset, std::size_t n, const Kernel& kernel, SpectrumScan& scan,
              ChunkFingerprint* fingerprint = nullptr);

// Folds a part's scan into `scan`; the result does not depend on the order,
// except for the first pair when more than one scan held it.
void merge_spectrum_scans(SpectrumScan& scan, const SpectrumScan& part);

// How the final factor is chosen.
struct PlanRequest {
    float requested_factor = 1.0f;         // the peak magnitude to scale to
    bool unscaled = false;                 // final factor exactly 1 instead
    std::optional<double> water_level_db;  // the water level, when asked for
};

// The peak, the final factor and the water level of the spectrum whose merged
// scan is `scan`.
SpectrumReciprocal plan_reciprocal(const SpectrumScan& scan, const PlanRequest& request);

// What applying a plan to runs of a spectrum counted.
struct WrittenSpectrum {
    std::uint64_t nonfinite_first_pair = 0;  // of the two real words
    std::uint64_t nonfinite_terms = 0;       // of the complex terms' words
    std::uint64_t raised_real_words = 0;     // of the two real words, by the water level
    std::uint64_t raised_terms = 0;          // complex terms raised by the water level
    Coverage covered;                        // the words written
};

// Writes the reciprocal of the `n` words (even) at word `offset` (even) of a
// spectrum from `in` to `out`, multiplied by plan.final_factor, and adds what
// it counted to `written`. `in` and `out` may be the same words, but must not
// otherwise overlap. The words of `in` also fold into `fingerprint`, when
// given.
void apply_run(const float* in, float* out, std::uint64_t offset, std::size_t n, const Kernel& kernel,
               const SpectrumReciprocal& plan, WrittenSpectrum& written, ChunkFingerprint* fingerprint = nullptr);

// scan_run and apply_run of the same words in one sweep, for a plan that
// does not depend on the scan (a final factor of exactly 1 and no water level): the
// scan and the words come out as the two steps' would.
void scan_and_apply_run(const float* in, float* out, std::uint64_t offset, std::size_t n, const Kernel& kernel,
                        const SpectrumReciprocal& plan, SpectrumScan& scan, WrittenSpectrum& written);

// Adds a part's counts to `written`.
void merge_written(WrittenSpectrum& written, const WrittenSpectrum& part);

}  // namespace rodalume
