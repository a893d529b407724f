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

static_assert(WritePieces::largest_words == chunk_words, "a pass writes whole chunks where memory is warm");

// Chunk `index` covers words [first, first + words).
struct Chunk {
    std::uint64_t first;
    std::size_t words;
};

// Loads a chunk's words in host order; `seconds` takes the processor time the
// load took.
MaybeFailure load_chunk(const SpectrumInput& input, const Chunk& chunk, const PassSettings& settings, float* words,
                        double& seconds) {
    const double start = thread_seconds();
    if (auto failure = load_fft(input, chunk.first, chunk.words, words)) return failure;
    seconds = thread_seconds() - start;
    if (settings.swap_bytes) swap_word_bytes(words, chunk.words);
    return std::nullopt;
}

Chunk chunk_at(std::uint64_t index, std::uint64_t total_words) {
    const std::uint64_t first = index * chunk_words;
    const auto words = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_words, total_words - first));
    return Chunk{first, words};
}

std::uint64_t chunk_count(std::uint64_t total_words) { return (total_words + chunk_words - 1) / chunk_words; }

// A pass's chunk buffers, `slots` a thread: most of a run's memory, at most
// max_pass_threads * 2 MiB. They are made once per pass, here, in the
// calling thread, where running out of memory can be reported, in one mapping
// aligned to and advised for huge pages: on a virtual machine each first
// touch of a fresh 4 KiB page traps to the host, and a run's buffers then fit
// in one or a few 2 MiB pages.
class ChunkBuffers {
public:
    ChunkBuffers(unsigned workers, unsigned slots)
        : slots_(slots), bytes_(round_up(std::size_t{workers} * slots * chunk_words * sizeof(float))) {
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

    float* of(unsigned worker, unsigned slot) { return words_ + (std::size_t{worker} * slots_ + slot) * chunk_words; }

private:
    static constexpr std::size_t huge_page = std::size_t{2} << 20;
    static std::size_t round_up(std::size_t bytes) { return (bytes + huge_page - 1) / huge_page * huge_page; }

    unsigned slots_;
    std::size_t bytes_;
    float* words_;
};

// Writes a chunk's words in pieces; called by one thread at a time.
MaybeFailure save_in_pieces(const OutputFile& output, const Chunk& chunk, const float* words, double load_seconds,
                            WritePieces& pieces) {
    const double start = thread_seconds();
    const std::size_t piece_words = pieces.words();
    for (std::size_t done = 0; done < chunk.words; done += piece_words) {
        const std::size_t n = std::min(piece_words, chunk.words - done);
        if (auto failure = save_fft(output, chunk.first + done, n, words + done)) return failure;
    }
    pieces.add_chunk(chunk.words, load_seconds, thread_seconds() - start);
    return std::nullopt;
}

// A chunk buffer of a writing pass's thread: its words, and its number among
// the pass's buffers.
struct Buffer {
    float* words;
    unsigned number;
};

// Finished chunks on their way to the output. A thread that finishes a chunk
// queues it; when no other thread is writing, it writes it, and whatever is
// queued meanwhile, before it goes back to its arithmetic; otherwise it goes
// straight on to its next chunk, in its other buffer. So no thread waits for
// another's write, and the writes still go one at a time: two threads'
// writes to one file take turns on the file's lock in the kernel anyway,
// where the one that waits spins, taking processor time from the other's
// arithmetic. A thread waits only when both its buffers are queued, for the
// writer to free one: the queue holds at most two chunks a thread.
//
// An output that cannot be written at an offset (a pipe, a device) takes the
// chunks in order: the writer writes a chunk only once every earlier one is
// written and leaves the others queued, for the thread that queues the next
// one to write. A thread takes its buffer after its chunk, so the chunks it
// has queued are earlier ones, and the first chunk not yet written always has
// a thread with a buffer to finish it.
class WriteQueue {
public:
    WriteQueue(const OutputFile& output, unsigned workers)
        : output_(output), in_order_(output.written_directly()), buffers_(workers, slots),
          queued_(std::size_t{workers} * slots, false) {
        // Never allocates under the lock, nor fails there.
        waiting_.reserve(queued_.size());
    }

    // A buffer of `worker`'s that is not queued; its words are null once the
    // pass is abandoned.
    Buffer buffer_for(unsigned worker) {
        std::unique_lock<std::mutex> hold(lock_);
        unsigned number = 0;
        changed_.wait(hold, [&] {
            for (number = worker * slots; number < (worker + 1) * slots; ++number) {
                if (!queued_[number]) return true;
            }
            return abandoned_;
        });
        if (abandoned_) return Buffer{nullptr, 0};
        return Buffer{buffers_.of(number / slots, number % slots), number};
    }

    // Queues chunk `index`, finished in `buffer` in the file's byte order, and
    // writes what may be written when no other thread is writing. Returns the
    // failure of a write it made.
    MaybeFailure put(std::uint64_t index, const Chunk& chunk, const Buffer& buffer, double load_seconds) {
        std::unique_lock<std::mutex> hold(lock_);
        waiting_.push_back(Finished{index, chunk, buffer, load_seconds});
        queued_[buffer.number] = true;
        if (writing_) return std::nullopt;
        writing_ = true;
        MaybeFailure failure;
        while (!abandoned_ && !failure) {
            const auto next = next_to_write();
            if (next == waiting_.end()) break;
            const Finished finished = *next;
            waiting_.erase(next);
            hold.unlock();
            failure = save_in_pieces(output_, finished.chunk, finished.buffer.words, finished.load_seconds, pieces_);
            hold.lock();
            queued_[finished.buffer.number] = false;
            written_before_ = finished.index + 1;
            changed_.notify_all();
        }
        writing_ = false;
        return failure;
    }

    // Wakes the threads waiting for a buffer, and writes nothing more.
    void abandon() {
        const std::lock_guard<std::mutex> hold(lock_);
        abandoned_ = true;
        changed_.notify_all();
    }

private:
    static constexpr unsigned slots = 2;

    struct Finished {
        std::uint64_t index;
        Chunk chunk;
        Buffer buffer;
        double load_seconds;
    };

    // The earliest chunk queued, or none when the output takes the chunks in
    // order and the next one is not queued yet.
    std::vector<Finished>::iterator next_to_write() {
        const auto earliest = std::min_element(waiting_.begin(), waiting_.end(),
                                               [](const Finished& a, const Finished& b) { return a.index < b.index; });
        if (in_order_ && earliest != waiting_.end() && earliest->index != written_before_) return waiting_.end();
        return earliest;
    }

    const OutputFile& output_;
    const bool in_order_;
    ChunkBuffers buffers_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<bool> queued_;       // by buffer number
    std::vector<Finished> waiting_;  // at most two a thread
    bool writing_ = false;
    bool abandoned_ = false;
    std::uint64_t written_before_ = 0;  // in order: every chunk before this one is written
    WritePieces pieces_;                // the writing thread's
};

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
MaybeFailure run_pass(
    std::uint64_t words, const std::string& path, const PassSettings& settings, PassTotals& totals,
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

// run_pass over a file: each step gets its chunk's words loaded, in host
// order, into the buffer `buffer_for(worker)` gives, and the processor time
// the load took. A buffer with no words means the pass was abandoned.
template <class BufferFor, class Step>
MaybeFailure run_file_pass(
    const SpectrumInput& input, const PassSettings& settings, PassTotals& totals, unsigned* threads_run,
    BufferFor buffer_for, Step step, const std::function<void()>& abandon = [] {}) {
    return run_pass(
        input.words, input.path, settings, totals, threads_run,
        [&](std::uint64_t index, const Chunk& chunk, unsigned worker, PassTotals& part) -> MaybeFailure {
            const Buffer buffer = buffer_for(worker);
            if (!buffer.words) return std::nullopt;
            double load_seconds;
            if (auto failure = load_chunk(input, chunk, settings, buffer.words, load_seconds)) return failure;
            return step(index, chunk, buffer, load_seconds, part);
        },
        abandon);
}

// run_file_pass for a pass that writes: each step finishes its chunk's words
// in host order, and they go to `output` through a WriteQueue.
template <class Step>
MaybeFailure run_writing_pass(const SpectrumInput& input, const OutputFile& output, const PassSettings& settings,
                              PassTotals& totals, unsigned* threads_run, Step step) {
    WriteQueue queue(output, pass_threads(settings, input.words));
    return run_file_pass(
        input, settings, totals, threads_run, [&](unsigned worker) { return queue.buffer_for(worker); },
        [&](std::uint64_t index, const Chunk& chunk, const Buffer& buffer, double load_seconds,
            PassTotals& part) -> MaybeFailure {
            if (auto failure = step(index, chunk, buffer.words, part)) return failure;
            if (settings.swap_bytes) swap_word_bytes(buffer.words, chunk.words);
            return queue.put(index, chunk, buffer, load_seconds);
        },
        [&] { queue.abandon(); });
}

}  // namespace

std::uint64_t scan_fingerprinted_chunk(const float* words, std::uint64_t first, std::size_t n, const Kernel& kernel,
                                       const FingerprintKey& key, SpectrumScan& scan) {
    // The kernel takes the fingerprint as it loads the words.
    ChunkFingerprint fingerprint(key);
    scan_run(words, first, n, kernel, scan, &fingerprint);
    return finish_fingerprint(fingerprint, n);
}

MaybeFailure apply_checked_chunk(const SpectrumInput& input, float* words, std::uint64_t first, std::size_t n,
                                 const Kernel& kernel, const SpectrumReciprocal& plan, const FingerprintKey& key,
                                 std::uint64_t fingerprint, WrittenSpectrum& written) {
    ChunkFingerprint loaded(key);
    WrittenSpectrum chunk_written;
    apply_run(words, words, first, n, kernel, plan, chunk_written, &loaded);
    if (finish_fingerprint(loaded, n) != fingerprint) return changed_while_read(input);
    merge_written(written, chunk_written);
    return std::nullopt;
}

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
    ChunkBuffers buffers(pass_threads(settings, input.words), 1);
    const MaybeFailure failure = run_file_pass(
        input, settings, totals, &record.threads_run,
        [&](unsigned worker) {
            return Buffer{buffers.of(worker, 0), worker};
        },
        [&](std::uint64_t index, const Chunk& chunk, const Buffer& buffer, double, PassTotals& part) -> MaybeFailure {
            if (index == 0 && settings.first_chunk) settings.first_chunk(buffer.words, chunk.words);
            record.chunk_fingerprints[index] = scan_fingerprinted_chunk(
                buffer.words, chunk.first, chunk.words, *settings.kernel, record.fingerprint_key, part.scan);
            return std::nullopt;
        });
    if (failure) return failure;
    scan = totals.scan;
    return std::nullopt;
}

MaybeFailure write_reciprocal(const SpectrumInput& input, const OutputFile& output, float final_factor,
                              const WaterLevel& water, const PassSettings& settings, PassRecord& record,
                              WrittenSpectrum& written) {
    unsigned threads_run = 0;
    // The step needs the plan's factor and level, not its peak.
    const SpectrumReciprocal plan{0.0f, final_factor, water};
    PassTotals totals;
    const MaybeFailure failure = run_writing_pass(
        input, output, settings, totals, &threads_run,
        [&](std::uint64_t index, const Chunk& chunk, float* words, PassTotals& part) -> MaybeFailure {
            return apply_checked_chunk(input, words, chunk.first, chunk.words, *settings.kernel, plan,
                                       record.fingerprint_key, record.chunk_fingerprints[index], part.written);
        });
    record.threads_run = std::max(record.threads_run, threads_run);
    written = totals.written;
    return failure;
}

MaybeFailure write_reciprocal_in_one_pass(const SpectrumInput& input, const OutputFile& output,
                                          const PassSettings& settings, SpectrumScan& scan, PassRecord& record,
                                          WrittenSpectrum& written) {
    // Words multiplied by exactly 1, with no level: what the peak will be
    // changes none of them.
    const SpectrumReciprocal plan{0.0f, 1.0f, WaterLevel{}};
    PassTotals totals;
    const MaybeFailure failure = run_writing_pass(
        input, output, settings, totals, &record.threads_run,
        [&](std::uint64_t index, const Chunk& chunk, float* words, PassTotals& part) -> MaybeFailure {
            if (index == 0 && settings.first_chunk) settings.first_chunk(words, chunk.words);
            scan_and_apply_run(words, words, chunk.first, chunk.words, *settings.kernel, plan, part.scan, part.written);
            return std::nullopt;
        });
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
                     scan_and_apply_run(in + chunk.first, out + chunk.first, chunk.first, chunk.words, *settings.kernel,
                                        plan, part.scan, part.written);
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
