// Nanoseconds per term of each kernel this CPU supports, for the peak pass
// and the reciprocal pass, on terms of ordinary magnitude.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kernel.h"

namespace {

constexpr std::size_t terms_per_batch = 1 << 16;  // fits a core's cache, like a chunk

std::vector<float> random_terms() {
    std::mt19937 random(1);
    std::normal_distribution<float> value(0.0f, 10.0f);
    std::vector<float> terms(2 * terms_per_batch);
    for (float& word : terms) word = value(random);
    return terms;
}

void peak(benchmark::State& state, const rodalume::Kernel* kernel) {
    const std::vector<float> terms = random_terms();
    for (auto _ : state) {
        rodalume::TermsScan scan;
        kernel->scan_terms(terms.data(), terms_per_batch, scan);
        benchmark::DoNotOptimize(scan);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * terms_per_batch));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * terms.size() * sizeof(float)));
}

void reciprocal(benchmark::State& state, const rodalume::Kernel* kernel) {
    const std::vector<float> terms = random_terms();
    std::vector<float> out(terms.size());
    for (auto _ : state) {
        kernel->reciprocal(terms.data(), out.data(), terms_per_batch, 0.5f, rodalume::WaterLevel{});
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The results are checked against the scalar kernel after the timed loop.
    std::vector<float> expected(terms.size());
    rodalume::scalar_kernel.reciprocal(terms.data(), expected.data(), terms_per_batch, 0.5f, rodalume::WaterLevel{});
    if (std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)) != 0) {
        state.SkipWithError("the kernel's words differ from the scalar kernel's");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * terms_per_batch));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * terms.size() * sizeof(float)));
}

int register_kernels() {
    for (const rodalume::Kernel* kernel : rodalume::supported_kernels()) {
        benchmark::RegisterBenchmark((std::string("peak/") + kernel->name).c_str(), peak, kernel);
        benchmark::RegisterBenchmark((std::string("reciprocal/") + kernel->name).c_str(), reciprocal, kernel);
    }
    return 0;
}

const int registered = register_kernels();

}  // namespace

BENCHMARK_MAIN();
