#include "spectrum_passes.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "arithmetic/chunk_fingerprint.h"
#include "parallel_chunks.h"
#include "files/write_pieces.h"

namespace rodalume {

namespace {

// Chunk `index` covers words [first, first + words).
struct Chunk {
    std::uint64_t first;
    std::size_t words;
};

// Loads a chunk's words in host order; `seconds` takes the time the load took.
MaybeFailure load_chunk(const SpectrumInput& input, const Chunk& chunk, const PassSettings& settings, float* words,
                        double& seconds) {
    const PaceClock::time_point start = PaceClock::now();
    if (auto failure = load_fft(input, chunk.first, chunk.words, words)) return failure;
    seconds = seconds_since(start);
    if (settings.swap_bytes) swap_word_bytes(words, chunk.words);
    return std::nullopt;
}

Chunk chunk_at(std::uint64_t index, std::uint64_t total_words) {
    const std::uint64_t first = index * chunk_words;
    const auto words = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_words, total_words - first));
    return Chunk{first, words};
}

std::uint64_t chunk_count(std::uint64_t total_words) {
    return (total_words + chunk_words - 1) / chunk_words;
}

// One chunk buffer per thread: most of a run's memory, at most
// max_pass_threads * 512 KiB. They are made once per pass, here, in the
// calling thread, where running out of memory can be reported, in one mapping
// aligned to and advised for huge pages: on a virtual machine each first
// touch of a fresh 4 KiB page traps to the host, and a run's buffers then fit
// in one or a few 2 MiB pages.
class ChunkBuffers {
public:
    explicit ChunkBuffers(unsigned workers) : bytes_(round_up(workers * chunk_words * sizeof(float))) {
        // Mapped a huge page larger, then trimmed to a huge page boundary:
        // the kernel backs only aligned 2 MiB ranges with huge pages.
        const std::size_t mapped = bytes_ + huge_page;
        void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (start == MAP_FAILED) throw std::bad_alloc();
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        const std::size_t head = round_up(address) - address;
        if (head) munmap(start, head);
        if (huge_page - head) munmap(reinterpret_cast<char*>(start) + head + bytes_, huge_page - head);
        words_ = reinterpret_cast<float*>(address + head);
        // Only advice: without huge pages the buffers work the same.
        madvise(words_, bytes_, MADV_HUGEPAGE);
    }
    ~ChunkBuffers() { munmap(words_, bytes_); }
    ChunkBuffers(const ChunkBuffers&) = delete;
    ChunkBuffers& operator=(const ChunkBuffers&) = delete;

    float* of(unsigned worker) { return words_ + std::size_t{worker} * chunk_words; }

private:
    static constexpr std::size_t huge_page = std::size_t{2} << 20;
    static std::size_t round_up(std::size_t bytes) { return (bytes + huge_page - 1) / huge_page * huge_page; }

    std::size_t bytes_;
    float* words_;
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

// How a pass's threads take turns at the output.
struct OutputTurns {
    // An output written at offsets takes one write at a time: two threads'
    // writes to one file take turns on the file's lock in the kernel anyway,
    // where the one that waits spins, taking processor time from the other's
    // arithmetic; waiting here it sleeps. Side by side on a loaded machine
    // this halved the median run (see BENCHMARKS.md).
    std::mutex one_write;
    // An output that cannot be written at an offset takes the chunks in order.
    WritingOrder order;
    // Used only by the thread whose turn it is.
    WritePieces pieces;
};

// Writes a chunk's words in pieces, on the turn of the thread that calls it.
MaybeFailure save_in_pieces(const OutputFile& output, const Chunk& chunk, const float* words, double load_seconds,
                            WritePieces& pieces) {
    const PaceClock::time_point start = PaceClock::now();
    const std::size_t piece_words = pieces.words();
    for (std::size_t done = 0; done < chunk.words; done += piece_words) {
        const std::size_t n = std::min(piece_words, chunk.words - done);
        if (auto failure = save_fft(output, chunk.first + done, n, words + done)) return failure;
    }
    pieces.add_chunk(load_seconds, seconds_since(start));
    return std::nullopt;
}

// The last step of a chunk in a pass that writes: its finished words, in host
// order, turned to the file's, written (in the order of the chunks where the
// output cannot be written at an offset) and counted as done.
MaybeFailure save_chunk(const OutputFile& output, std::uint64_t index, const Chunk& chunk, float* words,
                        double load_seconds, const PassSettings& settings, OutputTurns& turns) {
    if (settings.swap_bytes) swap_word_bytes(words, chunk.words);
    MaybeFailure failure;
    if (!output.written_directly()) {
        const std::lock_guard<std::mutex> hold(turns.one_write);
        failure = save_in_pieces(output, chunk, words, load_seconds, turns.pieces);
    } else {
        if (!turns.order.wait_for_turn(index)) return std::nullopt;
        failure = save_in_pieces(output, chunk, words, load_seconds, turns.pieces);
        turns.order.done(index);
    }
    return failure;
}

// What a pass's workers add up, each its own, merged when the pass ends:
// extremes and counts come out the same in any order of chunks. A pass adds
// to the parts it takes and leaves the others empty.
struct PassTotals {
    SpectrumScan scan;
    WrittenSpectrum written;
};

// The skeleton of every pass: `step(index, chunk, totals)` for each chunk of
// a spectrum of `words` words, on pass_threads() threads, each chunk's words
// counted as done when its step succeeds; then the workers' totals merged
// into `totals`. Returns the first failure, when a step failed, or the
// cancellation (naming `path`) once settings.cancelled is set: no chunk
// starts after that.
template <class Step>
MaybeFailure run_pass(std::uint64_t words, const std::string& path, const PassSettings& settings, PassTotals& totals,
                      unsigned* threads_run, Step step, const std::function<void()>& abandon = [] {}) {
    const unsigned workers = pass_threads(settings, words);
    std::vector<PassTotals> parts(workers);
    const MaybeFailure failure = for_each_chunk(
        chunk_count(words), workers,
        [&](std::uint64_t index, unsigned worker) -> MaybeFailure {
            if (settings.cancelled && settings.cancelled->load(std::memory_order_relaxed)) {
                return Failure{FailureKind::cancelled, path, "cancelled"};
            }
            const Chunk chunk = chunk_at(index, words);
            if (auto failure = step(index, chunk, worker, parts[worker])) return failure;
            if (settings.words_done) settings.words_done->fetch_add(chunk.words, std::memory_order_relaxed);
            return std::nullopt;
        },
        abandon, threads_run);
    totals = PassTotals{};
    for (const PassTotals& part : parts) {
        merge_spectrum_scans(totals.scan, part.scan);
        merge_written(totals.written, part.written);
    }
    return failure;
}

// run_pass over a file: each step gets its chunk's words loaded into its
// worker's buffer, in host order, and the time the load took.
template <class Step>
MaybeFailure run_file_pass(const SpectrumInput& input, const PassSettings& settings, PassTotals& totals,
                           unsigned* threads_run, Step step, const std::function<void()>& abandon = [] {}) {
    ChunkBuffers buffers(pass_threads(settings, input.words));
    return run_pass(
        input.words, input.path, settings, totals, threads_run,
        [&](std::uint64_t index, const Chunk& chunk, unsigned worker, PassTotals& part) -> MaybeFailure {
            float* words = buffers.of(worker);
            double load_seconds;
            if (auto failure = load_chunk(input, chunk, settings, words, load_seconds)) return failure;
            return step(index, chunk, words, load_seconds, part);
        },
        abandon);
}

}  // namespace

unsigned pass_threads(const PassSettings& settings, std::uint64_t words) {
    return worker_count(std::min(settings.threads, max_pass_threads), chunk_count(words));
}

MaybeFailure scan_spectrum(const SpectrumInput& input, const PassSettings& settings, SpectrumScan& scan,
                           PassRecord& record) {
    if (int error = draw_fingerprint_key(record.fingerprint_key)) {
        return Failure{FailureKind::input, input.path,
                       "cannot draw the random key that checks the words read: " + error_text(error)};
    }
    record.chunk_fingerprints.assign(chunk_count(input.words), 0);
    PassTotals totals;
    const MaybeFailure failure = run_file_pass(
        input, settings, totals, &record.threads_run,
        [&](std::uint64_t index, const Chunk& chunk, float* words, double, PassTotals& part) -> MaybeFailure {
            if (index == 0 && settings.first_chunk) settings.first_chunk(words, chunk.words);
            // The kernel takes the fingerprint as it loads the words.
            ChunkFingerprint fingerprint(record.fingerprint_key);
            scan_run(words, chunk.first, chunk.words, *settings.kernel, part.scan, &fingerprint);
            record.chunk_fingerprints[index] = finish_fingerprint(fingerprint, chunk.words);
            return std::nullopt;
        });
    if (failure) return failure;
    scan = totals.scan;
    return std::nullopt;
}

MaybeFailure write_reciprocal(const SpectrumInput& input, const OutputFile& output, float final_factor,
                              const WaterLevel& water, const PassSettings& settings, PassRecord& record,
                              WrittenSpectrum& written) {
    OutputTurns turns;
    unsigned threads_run = 0;
    // The step needs the plan's factor and level, not its peak.
    const SpectrumReciprocal plan{0.0f, final_factor, water};
    PassTotals totals;
    const MaybeFailure failure = run_file_pass(
        input, settings, totals, &threads_run,
        [&](std::uint64_t index, const Chunk& chunk, float* words, double load_seconds,
            PassTotals& part) -> MaybeFailure {
            ChunkFingerprint fingerprint(record.fingerprint_key);
            apply_run(words, words, chunk.first, chunk.words, *settings.kernel, plan, part.written, &fingerprint);
            // The factor came from the words pass 1 read: any others would be
            // scaled wrongly, so they are never written.
            if (finish_fingerprint(fingerprint, chunk.words) != record.chunk_fingerprints[index]) {
                return changed_while_read(input);
            }
            return save_chunk(output, index, chunk, words, load_seconds, settings, turns);
        },
        [&] { turns.order.abandon(); });
    record.threads_run = std::max(record.threads_run, threads_run);
    written = totals.written;
    return failure;
}

MaybeFailure write_reciprocal_in_one_pass(const SpectrumInput& input, const OutputFile& output,
                                          const PassSettings& settings, SpectrumScan& scan, PassRecord& record,
                                          WrittenSpectrum& written) {
    OutputTurns turns;
    // Words multiplied by exactly 1, with no level: what the peak will be
    // changes none of them.
    const SpectrumReciprocal plan{0.0f, 1.0f, WaterLevel{}};
    PassTotals totals;
    const MaybeFailure failure = run_file_pass(
        input, settings, totals, &record.threads_run,
        [&](std::uint64_t index, const Chunk& chunk, float* words, double load_seconds,
            PassTotals& part) -> MaybeFailure {
            if (index == 0 && settings.first_chunk) settings.first_chunk(words, chunk.words);
            scan_and_apply_run(words, words, chunk.first, chunk.words, *settings.kernel, plan, part.scan,
                               part.written);
            return save_chunk(output, index, chunk, words, load_seconds, settings, turns);
        },
        [&] { turns.order.abandon(); });
    scan = totals.scan;
    written = totals.written;
    return failure;
}

MaybeFailure scan_memory(const float* in, std::uint64_t words, const PassSettings& settings, SpectrumScan& scan) {
    PassTotals totals;
    const MaybeFailure failure =
        run_pass(words, "", settings, totals, nullptr,
                 [&](std::uint64_t, const Chunk& chunk, unsigned, PassTotals& part) -> MaybeFailure {
                     scan_run(in + chunk.first, chunk.first, chunk.words, *settings.kernel, part.scan);
                     return std::nullopt;
                 });
    scan = totals.scan;
    return failure;
}

MaybeFailure write_reciprocal_in_memory_in_one_pass(const float* in, float* out, std::uint64_t words,
                                                    const PassSettings& settings, SpectrumScan& scan,
                                                    WrittenSpectrum& written) {
    const SpectrumReciprocal plan{0.0f, 1.0f, WaterLevel{}};
    PassTotals totals;
    const MaybeFailure failure =
        run_pass(words, "", settings, totals, nullptr,
                 [&](std::uint64_t, const Chunk& chunk, unsigned, PassTotals& part) -> MaybeFailure {
                     scan_and_apply_run(in + chunk.first, out + chunk.first, chunk.first, chunk.words,
                                        *settings.kernel, plan, part.scan, part.written);
                     return std::nullopt;
                 });
    scan = totals.scan;
    written = totals.written;
    return failure;
}

MaybeFailure write_reciprocal_in_memory(const float* in, float* out, std::uint64_t words,
                                        const SpectrumReciprocal& plan, const PassSettings& settings,
                                        WrittenSpectrum& written) {
    PassTotals totals;
    const MaybeFailure failure =
        run_pass(words, "", settings, totals, nullptr,
                 [&](std::uint64_t, const Chunk& chunk, unsigned, PassTotals& part) -> MaybeFailure {
                     apply_run(in + chunk.first, out + chunk.first, chunk.first, chunk.words, *settings.kernel, plan,
                               part.written);
                     return std::nullopt;
                 });
    written = totals.written;
    return failure;
}

}  // namespace rodalume
