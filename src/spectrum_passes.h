// The two streaming passes of a run, in memory bounded by the chunk size and
// thread count whatever the size of the spectrum.
//
// The peak and the water level need only the magnitudes, so the first pass
// reads the input and finds their extremes; once the final factor is known, the second pass reads the
// input again, forms and scales each word and writes it at its own offset.
// Both passes share the chunks out among threads; the result is the same
// whatever the thread count or kernel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "failure.h"
#include "kernel.h"
#include "output_file.h"
#include "spectrum_file.h"

namespace rodalume {

// Words per chunk: even, so that a chunk never splits a complex term, and
// small enough that a chunk stays in a core's cache between its load and its
// arithmetic.
constexpr std::size_t chunk_words = std::size_t{1} << 18;

// The most threads a pass runs on, whatever it is asked for: each holds a
// chunk buffer (1 MiB), and a run's memory must stay bounded.
constexpr unsigned max_pass_threads = 32;

struct PassSettings {
    const Kernel* kernel;
    unsigned threads;
    bool swap_bytes = false;  // the files' words are in the other byte order
    // When set, each pass adds every finished chunk's word count to it, for a
    // progress display to read.
    std::atomic<std::uint64_t>* words_done = nullptr;
};

// The number of threads each pass starts for a spectrum of `words` words:
// as asked, but no more than max_pass_threads or than there are chunks.
unsigned pass_threads(const PassSettings& settings, std::uint64_t words);

// What pass 1 finds: the first pair as read, and what the complex terms hold.
struct SpectrumScan {
    float first_word = 0.0f;   // the input's word 0
    float second_word = 0.0f;  // the input's word 1
    TermsScan terms;
    // Of each chunk as pass 1 loaded it (see chunk_fingerprint.h).
    std::vector<std::uint64_t> chunk_fingerprints;
    unsigned threads_run = 0;  // fewer than pass_threads() where the system refused some
};

// Pass 1 over an input of an even count of at least 2 words.
Outcome scan_spectrum(const SpectrumInput& input, const PassSettings& settings, SpectrumScan& scan);

struct WrittenSpectrum {
    std::uint64_t nonfinite_first_pair = 0;  // of the two real words
    std::uint64_t nonfinite_terms = 0;       // of the complex terms' words
    std::uint64_t raised_real_words = 0;     // of the two real words, by the water level
    std::uint64_t raised_terms = 0;          // complex terms raised by the water level
    unsigned threads_run = 0;
};

// Pass 2: the reciprocal of every word, scaled by `norm`, written to `output`.
// A chunk that does not load as it did in pass 1 (its fingerprint in `scan`
// differs) fails the pass: "the file changed while it was being read".
Outcome write_reciprocal(const SpectrumInput& input, const OutputFile& output, float norm, const WaterLevel& water,
                         const SpectrumScan& scan, const PassSettings& settings, WrittenSpectrum& written);

}  // namespace rodalume
