// The AVX2 kernel: four terms a step in double, eight in single precision.
// This file alone is compiled with -mavx2 -mfma (the phase and the words'
// doubles use FMA explicitly; the steps that must round as the reference does
// are never contracted), so the rest of the program runs on any x86-64.
#include "kernel.h"
#include "kernel_vector.h"
#include "lanes_avx2.h"

namespace rodalume {
namespace {

bool avx2_supported() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

}  // namespace

const Kernel avx2_kernel = {"avx2", avx2_supported, vector_kernel::scan_terms<vector_kernel::Avx2>,
                            vector_kernel::reciprocal<vector_kernel::Avx2>,
                            vector_kernel::count_raised_terms<vector_kernel::Avx2>};

}  // namespace rodalume
