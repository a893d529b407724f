// The two streaming passes of a run, in memory bounded by the chunk size and
// thread count whatever the size of the spectrum; and the same two passes
// over a spectrum already in memory.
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

#include "failure.h"
#include "kernel.h"
#include "output_file.h"
#include "spectrum_file.h"
#include "spectrum_steps.h"

namespace rodalume {

// Words per chunk: even, so that a chunk never splits a complex term, and
// small enough that a chunk stays in a core's cache between its load and its
// arithmetic.
constexpr std::size_t chunk_words = std::size_t{1} << 18;

struct PassSettings {
    const Kernel* kernel;
    unsigned threads;
    bool swap_bytes = false;  // the files' words are in the other byte order
    // When set, each pass adds every finished chunk's word count to it, for a
    // progress display to read.
    std::atomic<std::uint64_t>* words_done = nullptr;
};

// The number of threads each pass runs on for a spectrum of `words` words.
unsigned pass_threads(const PassSettings& settings, std::uint64_t words);

// Pass 1 over an input of an even count of at least 2 words.
Outcome scan_spectrum(const SpectrumInput& input, const PassSettings& settings, SpectrumScan& scan);

// Pass 2: the reciprocal of every word, scaled by `norm`, written to `output`.
Outcome write_reciprocal(const SpectrumInput& input, const OutputFile& output, float norm, const WaterLevel& water,
                         const PassSettings& settings, WrittenSpectrum& written);

// The two passes over `words` words (even, at least 2) in memory, on the
// same chunks and threads as the file's: the scan of `in`, and the
// reciprocal of `in` written to `out` (which may be `in`, but must not
// otherwise overlap it). The settings' byte order is not used.
void scan_memory(const float* in, std::uint64_t words, const PassSettings& settings, SpectrumScan& scan);
void write_reciprocal_in_memory(const float* in, float* out, std::uint64_t words, const SpectrumReciprocal& plan,
                                const PassSettings& settings, WrittenSpectrum& written);

}  // namespace rodalume
