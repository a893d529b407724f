/*
 * Lists the compiled kernels in order of preference, scalar last, and picks among those the
 * processor supports. The scalar kernel always reports support, so the supported list is never
 * empty and best_kernel() can take its front.
 */
#include "kernel.h"

#include "reciprocal.h"

namespace rodalume {

const Kernel scalar_kernel = {"scalar", [] { return true; }, scan_terms, reciprocal, count_raised_terms};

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
    // Chosen once, on the first call, and kept; later calls do not check support again.
    static const Kernel& chosen = *supported_kernels().front();
    return chosen;
}

// Searches only the supported kernels, so an unknown name and a name the processor cannot run both
// give null.
const Kernel* find_supported_kernel(const std::string& name) {
    for (const Kernel* kernel : supported_kernels()) {
        if (name == kernel->name) return kernel;
    }
    return nullptr;
}

}  // namespace rodalume
