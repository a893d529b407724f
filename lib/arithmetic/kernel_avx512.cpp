// The AVX-512 kernel: eight terms a step in double, sixteen in single
// precision. This file alone is compiled for AVX-512 F, VL, DQ and BW (every
// AVX-512 processor since 2017 has all four), so the rest of the program runs
// on any x86-64.
#include "kernel.h"
#include "kernel_vector.h"
#include "lanes_avx512.h"

namespace rodalume {
namespace {

bool avx512_supported() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}

}  // namespace

const Kernel avx512_kernel = {"avx512", avx512_supported, vector_kernel::scan_terms<vector_kernel::Avx512>,
                              vector_kernel::reciprocal<vector_kernel::Avx512>,
                              vector_kernel::count_raised_terms<vector_kernel::Avx512>};

}  // namespace rodalume
