// Nanoseconds per term of each kernel this CPU supports, for the peak pass
// and the reciprocal pass, over several distributions of terms, with the
// former SLEEF-based kernels measured beside them as the yardstick. Each
// reciprocal benchmark of a tool kernel also reports the share of terms that
// its lanes leave to the scalar reference ("fallback", over 2^20 terms).
// The "_fingerprinted" ones fold the words into a chunk's fingerprint as the
// passes do: beside the plain ones, they tell what the check costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "arithmetic/kernel.h"
#include "term_distributions.h"
#include "yardstick.h"

namespace {

using rodalume::WaterLevel;
using test_terms::Distribution;
using test_terms::distributions;
using test_terms::terms_of;

constexpr std::size_t terms_per_batch = 1 << 16;  // fits a core's cache, like a chunk
constexpr std::size_t terms_for_rates = 1 << 20;

// The level at the median magnitude: half the terms are raised to it.
WaterLevel median_level(const std::vector<float>& terms) {
    std::vector<float> magnitudes;
    for (std::size_t k = 0; k < terms.size(); k += 2) {
        magnitudes.push_back(rodalume::term_magden(terms[k], terms[k + 1]));
    }
    std::nth_element(magnitudes.begin(), magnitudes.begin() + magnitudes.size() / 2, magnitudes.end());
    return WaterLevel{true, magnitudes[magnitudes.size() / 2]};
}

// A run's key of the fingerprints, drawn once.
const rodalume::FingerprintKey& fingerprint_key() {
    static const rodalume::FingerprintKey key = [] {
        rodalume::FingerprintKey drawn;
        if (rodalume::draw_fingerprint_key(drawn) != 0) std::abort();
        return drawn;
    }();
    return key;
}

void peak(benchmark::State& state, const rodalume::Kernel* kernel, bool fingerprinted) {
    const std::vector<float> terms = terms_of(distributions[0], terms_per_batch);
    for (auto _ : state) {
        rodalume::TermsScan scan;
        rodalume::ChunkFingerprint fingerprint(fingerprint_key());
        kernel->scan_terms(terms.data(), terms_per_batch, scan, fingerprinted ? &fingerprint : nullptr);
        benchmark::DoNotOptimize(scan);
        benchmark::DoNotOptimize(finish_fingerprint(fingerprint, terms.size()));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * terms_per_batch));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * terms.size() * sizeof(float)));
}

struct ReciprocalCase {
    const Distribution* distribution;
    bool water;
    std::function<void(const float*, float*, std::size_t, float, const WaterLevel&)> reciprocal;
    rodalume::yardstick::CountRedone count_redone;  // null for the yardstick
};

void reciprocal(benchmark::State& state, ReciprocalCase c) {
    const std::vector<float> sample = terms_of(*c.distribution, terms_for_rates);
    const std::vector<float> terms(sample.begin(), sample.begin() + 2 * terms_per_batch);
    const WaterLevel water = c.water ? median_level(sample) : WaterLevel{};
    std::vector<float> out(terms.size());
    for (auto _ : state) {
        c.reciprocal(terms.data(), out.data(), terms_per_batch, 0.5f, water);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The results are checked against the scalar kernel after the timed loop.
    // NOCHECK=1 in the environment times a kernel whose words differ anyway:
    // for bounds taken with deliberately wrong code, never for figures.
    std::vector<float> expected(terms.size());
    rodalume::scalar_kernel.reciprocal(terms.data(), expected.data(), terms_per_batch, 0.5f, water, {});
    if (std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)) != 0) {
        if (getenv("NOCHECK") == nullptr) state.SkipWithError("the kernel's words differ from the scalar kernel's");
    }
    if (c.count_redone != nullptr) {
        state.counters["fallback"] =
            static_cast<double>(c.count_redone(sample.data(), terms_for_rates, water)) / terms_for_rates;
    }
    state.counters["ns_per_term"] = benchmark::Counter(static_cast<double>(state.iterations() * terms_per_batch),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * terms_per_batch));
}

int register_kernels() {
    namespace y = rodalume::yardstick;
    for (const rodalume::Kernel* kernel : rodalume::supported_kernels()) {
        benchmark::RegisterBenchmark((std::string("peak/") + kernel->name).c_str(), peak, kernel, false);
        benchmark::RegisterBenchmark((std::string("peak/") + kernel->name + "_fingerprinted").c_str(), peak, kernel,
                                     true);
    }
    // A kernel's reciprocal, its count of non-finite words included.
    const auto words_of = [](const rodalume::Kernel* kernel) {
        return [kernel](const float* in, float* out, std::size_t n, float final_factor, const WaterLevel& water) {
            benchmark::DoNotOptimize(kernel->reciprocal(in, out, n, final_factor, water, {}));
        };
    };
    const auto fingerprinted_words_of = [](const rodalume::Kernel* kernel) {
        return [kernel](const float* in, float* out, std::size_t n, float final_factor, const WaterLevel& water) {
            rodalume::ChunkFingerprint fingerprint(fingerprint_key());
            benchmark::DoNotOptimize(kernel->reciprocal(in, out, n, final_factor, water, {&fingerprint, nullptr}));
            benchmark::DoNotOptimize(finish_fingerprint(fingerprint, 2 * n));
        };
    };
    struct Vector {
        const rodalume::Kernel* kernel;
        y::Reciprocal sleef;
        y::CountRedone count_redone;
    };
    std::vector<Vector> vectors;
    for (const rodalume::Kernel* kernel : rodalume::supported_kernels()) {
        const std::string name = kernel->name;
        if (name == "avx512") vectors.push_back({kernel, y::sleef_reciprocal_avx512, y::redone_avx512});
        if (name == "avx2") vectors.push_back({kernel, y::sleef_reciprocal_avx2, y::redone_avx2});
    }
    for (const Distribution& distribution : distributions) {
        for (const Vector& v : vectors) {
            const std::string prefix = std::string("reciprocal/") + distribution.name + "/";
            benchmark::RegisterBenchmark((prefix + v.kernel->name).c_str(), reciprocal,
                                         ReciprocalCase{&distribution, false, words_of(v.kernel), v.count_redone});
            benchmark::RegisterBenchmark((prefix + v.kernel->name + "_sleef").c_str(), reciprocal,
                                         ReciprocalCase{&distribution, false, v.sleef, nullptr});
        }
    }
    for (const Vector& v : vectors) {
        benchmark::RegisterBenchmark(
            (std::string("reciprocal/gaussian/") + v.kernel->name + "_fingerprinted").c_str(), reciprocal,
            ReciprocalCase{&distributions[0], false, fingerprinted_words_of(v.kernel), nullptr});
    }
    for (const Vector& v : vectors) {
        benchmark::RegisterBenchmark((std::string("reciprocal/gaussian_water_at_median/") + v.kernel->name).c_str(),
                                     reciprocal,
                                     ReciprocalCase{&distributions[0], true, words_of(v.kernel), v.count_redone});
    }
    benchmark::RegisterBenchmark("reciprocal/gaussian/scalar", reciprocal,
                                 ReciprocalCase{&distributions[0], false, words_of(&rodalume::scalar_kernel), nullptr});
    return 0;
}

const int registered = register_kernels();

}  // namespace

BENCHMARK_MAIN();
