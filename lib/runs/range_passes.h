// The two passes over one word range of a file, for a run spread over
// processes or machines: pass 1 scans the range and takes the fingerprint
// of each chunk of it, pass 2 reads it again, checks each chunk against its
// fingerprint before it computes from it, and writes the reciprocal at its
// place. Chunks are counted from the range's start, of the interface's
// RODALUME_RANGE_CHUNK_WORDS (fixed for callers that size the fingerprints
// by it, whatever the file run's chunk becomes), and fingerprinted as the
// file run's (chunk_fingerprint.h), whose bound holds for chunks up to its
// size. One thread, one chunk in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arithmetic/chunk_fingerprint.h"
#include "arithmetic/spectrum_steps.h"
#include "files/failure.h"
#include "files/output_file.h"
#include "files/spectrum_file.h"

namespace rodalume {

// Words per chunk of a range: the interface's, which callers size the
// fingerprints by.
constexpr std::size_t range_chunk_words = 131072;

// Pass 1 over words [first, first + n) of `input` (both even, within its
// words), in the other byte order when `swap`: their scan, and each chunk's
// fingerprint under `key` into `fingerprints`.
MaybeFailure scan_range(const SpectrumInput& input, bool swap, const FingerprintKey& key, std::uint64_t first,
                        std::uint64_t n, SpectrumScan& scan, std::uint64_t* fingerprints);

// Pass 2 over the same range: `plan` applied to each chunk whose
// fingerprint is the one pass 1 took, and the words written at their place
// in `output` (in the other byte order when `swap`); a chunk that differs
// fails it before any of its words is written.
MaybeFailure apply_range(const SpectrumInput& input, bool swap, const FingerprintKey& key,
                         const SpectrumReciprocal& plan, std::uint64_t first, std::uint64_t n,
                         const std::uint64_t* fingerprints, const OutputFile& output, WrittenSpectrum& written);

}  // namespace rodalume
