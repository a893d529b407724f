#include "kernel.h"

#include "reciprocal.h"

namespace rodalume {

namespace {

// Folds the terms into `fingerprint`, when given, as a region of their own,
// as the vector kernels' folders do.
void fold_terms(ChunkFingerprint* fingerprint, const float* terms, std::size_t n_terms) {
    if (!fingerprint) return;
    start_fingerprint_region(*fingerprint);
    fold_fingerprint(*fingerprint, terms, 2 * n_terms);
}

// The reference's loops, with the fingerprint taken in a sweep of its own.
void scalar_scan_terms(const float* terms, std::size_t n_terms, TermsScan& scan, ChunkFingerprint* fingerprint) {
    fold_terms(fingerprint, terms, n_terms);
    scan_terms(terms, n_terms, scan);
}

std::uint64_t scalar_reciprocal(const float* in, float* out, std::size_t n_terms, float final_factor,
                                const WaterLevel& water, const WhileLoading& also) {
    fold_terms(also.fingerprint, in, n_terms);
    if (also.scan) scan_terms(in, n_terms, *also.scan);
    return reciprocal(in, out, n_terms, final_factor, water);
}

}  // namespace

const Kernel scalar_kernel = {"scalar", [] { return true; }, scalar_scan_terms, scalar_reciprocal, count_raised_terms};

const std::vector<const Kernel*>& all_kernels() {
    // The build defines RODALUME_VECTOR_KERNELS where it compiles them (x86-64).
#ifdef RODALUME_VECTOR_KERNELS
    static const std::vector<const Kernel*> kernels = {&avx512_kernel, &avx2_kernel, &scalar_kernel};
#else
    static const std::vector<const Kernel*> kernels = {&scalar_kernel};
#endif
    return kernels;
}

std::vector<const Kernel*> supported_kernels() {
    std::vector<const Kernel*> supported;
    for (const Kernel* kernel : all_kernels()) {
        if (kernel->supported()) supported.push_back(kernel);
    }
    return supported;
}

const Kernel& best_kernel() {
    static const Kernel& chosen = *supported_kernels().front();
    return chosen;
}

}  // namespace rodalume
