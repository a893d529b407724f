#include "spectrum_passes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "parallel_chunks.h"
#include "reciprocal.h"

namespace rodalume {

namespace {

// Chunk `index` covers words [first, first + words); chunk 0 alone begins
// with the two real words of the first pair.
struct Chunk {
    std::uint64_t first;
    std::size_t words;
    std::size_t pair_words;
};

// Loads a chunk's words in host order.
Outcome load_chunk(const SpectrumInput& input, const Chunk& chunk, const PassSettings& settings, float* words) {
    if (auto failure = load_fft(input, chunk.first, chunk.words, words)) return failure;
    if (settings.swap_bytes) swap_word_bytes(words, chunk.words);
    return std::nullopt;
}

Chunk chunk_at(std::uint64_t index, std::uint64_t total_words) {
    const std::uint64_t first = index * chunk_words;
    const auto words = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_words, total_words - first));
    return Chunk{first, words, index == 0 ? std::size_t{2} : std::size_t{0}};
}

std::uint64_t chunk_count(std::uint64_t total_words) {
    return (total_words + chunk_words - 1) / chunk_words;
}

// One chunk buffer per thread: the whole of a run's memory. They are made
// here, in the calling thread, where running out of memory can be reported.
class ChunkBuffers {
public:
    explicit ChunkBuffers(unsigned workers) {
        for (unsigned k = 0; k < workers; ++k) buffers_.emplace_back(new float[chunk_words]);
    }
    float* of(unsigned worker) { return buffers_[worker].get(); }

private:
    std::vector<std::unique_ptr<float[]>> buffers_;
};

// Lets chunks be written in order to an output that cannot be written at an
// offset (a pipe, a device), while their arithmetic still runs in parallel.
class WritingOrder {
public:
    // Waits until every earlier chunk is written; false when the run failed.
    bool wait_for_turn(std::uint64_t chunk) {
        std::unique_lock<std::mutex> hold(lock_);
        turn_changed_.wait(hold, [&] { return abandoned_ || next_ == chunk; });
        return !abandoned_;
    }
    void done(std::uint64_t chunk) {
        const std::lock_guard<std::mutex> hold(lock_);
        next_ = chunk + 1;
        turn_changed_.notify_all();
    }
    void abandon() {
        const std::lock_guard<std::mutex> hold(lock_);
        abandoned_ = true;
        turn_changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable turn_changed_;
    std::uint64_t next_ = 0;
    bool abandoned_ = false;
};

}  // namespace

unsigned pass_threads(const PassSettings& settings, std::uint64_t words) {
    return worker_count(settings.threads, chunk_count(words));
}

Outcome scan_spectrum(const SpectrumInput& input, const PassSettings& settings, SpectrumScan& scan) {
    const unsigned workers = pass_threads(settings, input.words);
    ChunkBuffers buffers(workers);
    std::vector<TermsScan> scans(workers);
    const Outcome failure = for_each_chunk(
        chunk_count(input.words), workers, [&](std::uint64_t index, unsigned worker) -> Outcome {
            const Chunk chunk = chunk_at(index, input.words);
            float* words = buffers.of(worker);
            if (auto failure = load_chunk(input, chunk, settings, words)) return failure;
            if (chunk.pair_words) {
                scan.first_word = words[0];
                scan.second_word = words[1];
            }
            const std::size_t terms = (chunk.words - chunk.pair_words) / 2;
            settings.kernel->scan_terms(words + chunk.pair_words, terms, scans[worker]);
            if (settings.words_done) settings.words_done->fetch_add(chunk.words, std::memory_order_relaxed);
            return std::nullopt;
        });
    if (failure) return failure;
    // Extremes and counts come out the same in any order of chunks.
    scan.terms = TermsScan{};
    for (const TermsScan& part : scans) merge_scans(scan.terms, part);
    return std::nullopt;
}

Outcome write_reciprocal(const SpectrumInput& input, const OutputFile& output, float norm, const WaterLevel& water,
                         const PassSettings& settings, WrittenSpectrum& written) {
    const unsigned workers = pass_threads(settings, input.words);
    ChunkBuffers buffers(workers);
    WritingOrder order;
    std::atomic<std::uint64_t> nonfinite_terms{0};
    std::atomic<std::uint64_t> raised_terms{0};
    const Outcome failure = for_each_chunk(
        chunk_count(input.words), workers,
        [&](std::uint64_t index, unsigned worker) -> Outcome {
            const Chunk chunk = chunk_at(index, input.words);
            float* words = buffers.of(worker);
            if (auto failure = load_chunk(input, chunk, settings, words)) return failure;
            if (chunk.pair_words) {
                written.raised_real_words = raises_real(words[0], water) + raises_real(words[1], water);
                words[0] = reciprocal_real(words[0], water) * norm;
                words[1] = reciprocal_real(words[1], water) * norm;
                written.nonfinite_first_pair = !std::isfinite(words[0]) + !std::isfinite(words[1]);
            }
            float* terms = words + chunk.pair_words;
            const std::size_t term_words = chunk.words - chunk.pair_words;
            // Counted apart from the kernel, which overwrites the terms; a
            // loop of squares, and only with the option on.
            if (water.on) raised_terms += settings.kernel->count_raised_terms(terms, term_words / 2, water);
            nonfinite_terms += settings.kernel->reciprocal(terms, terms, term_words / 2, norm, water);
            if (settings.swap_bytes) swap_word_bytes(words, chunk.words);

            Outcome failure;
            if (!output.written_directly()) {
                failure = save_fft(output, chunk.first, chunk.words, words);
            } else {
                if (!order.wait_for_turn(index)) return std::nullopt;
                failure = save_fft(output, chunk.first, chunk.words, words);
                order.done(index);
            }
            if (settings.words_done) settings.words_done->fetch_add(chunk.words, std::memory_order_relaxed);
            return failure;
        },
        [&] { order.abandon(); });
    written.nonfinite_terms = nonfinite_terms;
    written.raised_terms = raised_terms;
    return failure;
}

}  // namespace rodalume
