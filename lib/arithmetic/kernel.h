// Kernels: the two per-term loops of a run, in one scalar and several vector
// versions that give the scalar version's results to the bit.
//
// Kernels are listed in order of preference with the CPU features each needs;
// the first one the CPU supports is chosen once, at start-up. The scalar kernel
// is the last entry and runs everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chunk_fingerprint.h"
#include "reciprocal.h"

namespace rodalume {

// What a kernel's reciprocal also takes from the words as it loads them,
// each when not null.
struct WhileLoading {
    ChunkFingerprint* fingerprint = nullptr;  // the words fold into it (see chunk_fingerprint.h)
    TermsScan* scan = nullptr;                // the terms are added to it, as by scan_terms
};

struct Kernel {
    const char* name;
    bool (*supported)();
    // As scan_terms() in reciprocal.h; the words also fold into `fingerprint`
    // (see chunk_fingerprint.h), when it is not null, as a region of their
    // own (so does the reciprocal's also.fingerprint).
    void (*scan_terms)(const float* terms, std::size_t n_terms, TermsScan& scan, ChunkFingerprint* fingerprint);
    // As reciprocal() in reciprocal.h: returns how many words written are not
    // finite; `in` and `out` may be the same buffer.
    std::uint64_t (*reciprocal)(const float* in, float* out, std::size_t n_terms, float final_factor,
                                const WaterLevel& water, const WhileLoading& also);
    // As count_raised_terms() in reciprocal.h.
    std::uint64_t (*count_raised_terms)(const float* terms, std::size_t n_terms, const WaterLevel& water);
};

extern const Kernel scalar_kernel;
// The vector kernels exist in x86-64 builds only.
extern const Kernel avx2_kernel;
extern const Kernel avx512_kernel;

// Every kernel, most preferred first; the scalar kernel last.
const std::vector<const Kernel*>& all_kernels();

// The kernels this CPU can run, most preferred first.
std::vector<const Kernel*> supported_kernels();

// The most preferred kernel this CPU supports, chosen on the first call.
const Kernel& best_kernel();

}  // namespace rodalume
