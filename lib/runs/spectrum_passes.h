// The two streaming passes of a run, in memory bounded by the chunk size and
// thread count whatever the size of the spectrum; and the same two passes
// over a spectrum already in memory.
//
// The peak and the water level need only the magnitudes, so the first pass
// reads the input and finds their extremes; once the final factor is known, the second pass reads the
// input again, forms and scales each word and writes it at its own offset.
// When no output word depends on the peak, one pass does both. The passes
// share the chunks out among threads; the result is the same whatever the
// thread count or kernel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "files/failure.h"
#include "arithmetic/chunk_fingerprint.h"
#include "arithmetic/kernel.h"
#include "files/output_file.h"
#include "files/spectrum_file.h"
#include "arithmetic/spectrum_steps.h"

namespace rodalume {

// Words per chunk (1 MiB): even, so that a chunk never splits a complex
// term; small enough that a chunk stays in a core's L2 cache between its
// load, its arithmetic and its write, and large enough that its one read and
// one write cost the page cache least (see BENCHMARKS.md).
constexpr std::size_t chunk_words = std::size_t{1} << 18;

// The most threads a pass runs on, whatever it is asked for: each holds two
// chunk buffers (one computed while the other waits to be written), so the
// buffers of a run stay within 16 MiB. More would gain nothing: the chunks
// are written one at a time, and eight threads' arithmetic outruns one
// thread's writes.
constexpr unsigned max_pass_threads = 8;

struct PassSettings {
    const Kernel* kernel;
    unsigned threads;
    bool swap_bytes = false;  // the files' words are in the other byte order
    // When set, each pass adds every finished chunk's word count to it, for a
    // progress display to read.
    std::atomic<std::uint64_t>* words_done = nullptr;
    // When set, each pass looks at it before it starts a chunk: once it is
    // true, no chunk starts, and the pass fails as cancelled (FailureKind::
    // cancelled, naming the input, or "" in memory) when the chunks already
    // started have ended.
    const std::atomic<bool>* cancelled = nullptr;
    // When set, pass 1 hands it the first chunk's words as it loaded them, in
    // host order, before working on them: a sample of words the passes check.
    std::function<void(const float* words, std::size_t n)> first_chunk = nullptr;
};

// The number of threads each pass starts for a spectrum of `words` words:
// as asked, but no more than max_pass_threads or than there are chunks.
unsigned pass_threads(const PassSettings& settings, std::uint64_t words);

// What a file's passes keep besides the scan and the counts of the words.
struct PassRecord {
    // The run's own key of the fingerprints, drawn by pass 1.
    FingerprintKey fingerprint_key;
    // Of each chunk as pass 1 loaded it (see chunk_fingerprint.h); pass 2
    // checks its own loads against them.
    std::vector<std::uint64_t> chunk_fingerprints;
    // The most threads either pass ran on: fewer than pass_threads() where
    // the system refused some.
    unsigned threads_run = 0;
};

// One chunk's step of pass 1: its scan added to `scan`, and its fingerprint
// under `key`, which is returned. The file passes and the passes by range
// take the same step.
std::uint64_t scan_fingerprinted_chunk(const float* words, std::uint64_t first, std::size_t n, const Kernel& kernel,
                                       const FingerprintKey& key, SpectrumScan& scan);

// One chunk's step of pass 2: `plan` applied to its words in place, counted
// in `written`, unless the words were not those pass 1 fingerprinted as
// `fingerprint`: the plan came from the words pass 1 read, and any others
// would be scaled wrongly, so the chunk then fails as "the file changed while
// it was being read" and must never be written.
MaybeFailure apply_checked_chunk(const SpectrumInput& input, float* words, std::uint64_t first, std::size_t n,
                                 const Kernel& kernel, const SpectrumReciprocal& plan, const FingerprintKey& key,
                                 std::uint64_t fingerprint, WrittenSpectrum& written);

// Pass 1 over an input of an even count of at least 2 words; it draws the
// run's key of the fingerprints into `record`.
MaybeFailure scan_spectrum(const SpectrumInput& input, const PassSettings& settings, SpectrumScan& scan,
                           PassRecord& record);

// Pass 2: the reciprocal of every word, multiplied by `final_factor`, written
// to `output`.
// A chunk that does not load as it did in pass 1 (its fingerprint in
// `record` differs) fails the pass: "the file changed while it was being read".
MaybeFailure write_reciprocal(const SpectrumInput& input, const OutputFile& output, float final_factor,
                              const WaterLevel& water, const PassSettings& settings, PassRecord& record,
                              WrittenSpectrum& written);

// Both at once, for a plan that does not depend on the peak (the final factor
// exactly 1 and no water level): each chunk is read once, scanned for the
// peak and written as `write_reciprocal` writes it. The scan comes out as
// `scan_spectrum`'s would, for the peak to be planned and reported at the end.
// A chunk is read once, so only a change in the size (see
// check_input_unchanged) can be caught, not one in its words.
MaybeFailure write_reciprocal_in_one_pass(const SpectrumInput& input, const OutputFile& output,
                                          const PassSettings& settings, SpectrumScan& scan, PassRecord& record,
                                          WrittenSpectrum& written);

// The two passes over `words` words (even, at least 2) in memory, on the
// same chunks and threads as the file's: the scan of `in`, and the
// reciprocal of `in` written to `out` (which may be `in`, but must not
// otherwise overlap it). The settings' byte order is not used. They fail
// only when cancelled.
MaybeFailure scan_memory(const float* in, std::uint64_t words, const PassSettings& settings, SpectrumScan& scan);
MaybeFailure write_reciprocal_in_memory(const float* in, float* out, std::uint64_t words,
                                        const SpectrumReciprocal& plan, const PassSettings& settings,
                                        WrittenSpectrum& written);
// Both in one pass, as write_reciprocal_in_one_pass() over a file.
MaybeFailure write_reciprocal_in_memory_in_one_pass(const float* in, float* out, std::uint64_t words,
                                                    const PassSettings& settings, SpectrumScan& scan,
                                                    WrittenSpectrum& written);

}  // namespace rodalume
