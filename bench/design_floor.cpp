// The tool's file design with parts left out or arranged otherwise, to time
// beside the tool and cat: what the reads and writes alone cost, and what a
// thread that does nothing but write would gain. It reads and writes as the
// tool does (chunks of chunk_words, written at their offsets in the pieces
// WritePieces chooses, one write at a time) and, with --arithmetic, runs the best
// kernel's scan and reciprocal (factor 1) on each chunk; it makes no checks and
// no report, so its output is the tool's only with --arithmetic and
// --passes=1 (as `rodalume --unscaled`).
//
// Usage: design_floor [--passes=1|2] [--arithmetic] [--writer-thread | --rescale]
//                     [--window-kib=N] IN OUT
//   --passes=2 (default): read every chunk, then read it again and write it.
//   --writer-thread: the two computing threads hand their chunks to a third
//     that only writes, instead of each writing its own.
//   --rescale: pass 1 reads the input once and writes the unscaled words
//     (as the one-pass run), pass 2 reads the output back, scales it (by
//     0.5) and writes it over itself; the input is read once.
//   --window-kib=N: each chunk is read, and its arithmetic done, in windows of
//     N KiB (a multiple of 1 KiB, the fingerprint's block), each computed
//     while it is still in the core's L2 cache, and the chunk is written whole.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "arithmetic/kernel.h"
#include "runs/spectrum_passes.h"
#include "arithmetic/spectrum_steps.h"
#include "files/write_pieces.h"

using namespace rodalume;

namespace {

struct Settings {
    int passes = 2;
    bool arithmetic = false;
    bool writer_thread = false;
    bool rescale = false;
    std::size_t window_words = 0;  // 0: the chunk is read and computed whole
};

constexpr unsigned computing_threads = 2;

void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

// Returns the processor seconds the read took.
double read_chunk(int fd, float* words, std::size_t n, std::uint64_t first) {
    const double start = thread_seconds();
    if (pread(fd, words, n * sizeof(float), static_cast<off_t>(first * sizeof(float))) !=
        static_cast<ssize_t>(n * sizeof(float))) {
        fail("read");
    }
    return thread_seconds() - start;
}

void write_chunk(int fd, const float* words, std::size_t n, std::uint64_t first, double read_seconds,
                 WritePieces& pieces) {
    const double start = thread_seconds();
    const std::size_t piece_words = pieces.words();
    for (std::size_t done = 0; done < n; done += piece_words) {
        const std::size_t piece = std::min(piece_words, n - done);
        if (pwrite(fd, words + done, piece * sizeof(float), static_cast<off_t>((first + done) * sizeof(float))) !=
            static_cast<ssize_t>(piece * sizeof(float))) {
            fail("write");
        }
    }
    pieces.add_chunk(n, read_seconds, thread_seconds() - start);
}

// Chunks handed to the writing thread, and the buffers it hands back.
class WriterQueue {
public:
    struct Job {
        float* words;
        std::size_t n;
        std::uint64_t first;
        double read_seconds;
    };
    explicit WriterQueue(std::vector<float*> free) : free_(std::move(free)) {}
    float* take_buffer() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return !free_.empty(); });
        float* words = free_.back();
        free_.pop_back();
        return words;
    }
    void hand_over(Job job) {
        const std::lock_guard<std::mutex> hold(lock_);
        jobs_.push_back(job);
        changed_.notify_all();
    }
    void close() {
        const std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        changed_.notify_all();
    }
    void write_all(int fd) {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [&] { return closed_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = jobs_.front();
                jobs_.pop_front();
            }
            write_chunk(fd, job.words, job.n, job.first, job.read_seconds, pieces_);
            const std::lock_guard<std::mutex> hold(lock_);
            free_.push_back(job.words);
            changed_.notify_all();
        }
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<float*> free_;
    std::deque<Job> jobs_;
    bool closed_ = false;
    WritePieces pieces_;  // the writing thread's alone
};

void run(const Settings& settings, int in, int out, std::uint64_t words) {
    const std::uint64_t chunks = (words + chunk_words - 1) / chunk_words;
    const Kernel& kernel = best_kernel();
    FingerprintKey key;
    if (draw_fingerprint_key(key) != 0) fail("random key");
    // One mapping advised for huge pages, as the tool's: a fresh 4 KiB page's
    // first touch traps to the host.
    const unsigned buffer_count = computing_threads + 2;
    const std::size_t huge_page = std::size_t{2} << 20;
    void* mapped = nullptr;
    if (posix_memalign(&mapped, huge_page, buffer_count * chunk_words * sizeof(float)) != 0) fail("memory");
    madvise(mapped, buffer_count * chunk_words * sizeof(float), MADV_HUGEPAGE);
    std::vector<float*> buffers;
    for (unsigned k = 0; k < buffer_count; ++k) buffers.push_back(static_cast<float*>(mapped) + k * chunk_words);
    for (int pass = 3 - settings.passes; pass <= 2; ++pass) {
        const bool writes = pass == 2;
        std::atomic<std::uint64_t> next{0};
        std::mutex one_write;
        WritePieces pieces;  // under one_write
        WriterQueue queue(buffers);
        const bool handing_over = writes && settings.writer_thread;
        auto compute = [&](unsigned worker) {
            SpectrumScan scan;
            WrittenSpectrum written;
            const SpectrumReciprocal plan{0.0f, 1.0f, WaterLevel{}};
            for (std::uint64_t index; (index = next++) < chunks;) {
                const std::uint64_t first = index * chunk_words;
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_words, words - first));
                float* chunk = handing_over ? queue.take_buffer() : buffers[worker];
                if (settings.rescale) {
                    // Pass 1 writes the unscaled words, pass 2 scales the output in place.
                    const double read_seconds = read_chunk(pass == 1 ? in : out, chunk, n, first);
                    if (pass == 1) {
                        scan_and_apply_run(chunk, chunk, first, n, kernel, plan, scan, written);
                    } else {
                        for (std::size_t k = 0; k < n; ++k) chunk[k] *= 0.5f;
                    }
                    const std::lock_guard<std::mutex> hold(one_write);
                    write_chunk(out, chunk, n, first, read_seconds, pieces);
                    continue;
                }
                // The fingerprint runs on across the windows of a chunk.
                ChunkFingerprint fingerprint(key);
                double read_seconds = 0.0;
                const std::size_t window = settings.window_words ? settings.window_words : n;
                for (std::size_t done = 0; done < n; done += window) {
                    const std::size_t some = std::min(window, n - done);
                    float* words = chunk + done;
                    read_seconds += read_chunk(in, words, some, first + done);
                    if (!settings.arithmetic) continue;
                    if (!writes) {
                        scan_run(words, first + done, some, kernel, scan, &fingerprint);
                    } else if (settings.passes == 1) {
                        scan_and_apply_run(words, words, first + done, some, kernel, plan, scan, written);
                    } else {
                        apply_run(words, words, first + done, some, kernel, plan, written, &fingerprint);
                    }
                }
                if (!writes) continue;
                if (handing_over) {
                    queue.hand_over({chunk, n, first, read_seconds});
                } else {
                    const std::lock_guard<std::mutex> hold(one_write);
                    write_chunk(out, chunk, n, first, read_seconds, pieces);
                }
            }
        };
        std::vector<std::thread> threads;
        for (unsigned worker = 1; worker < computing_threads; ++worker) threads.emplace_back(compute, worker);
        std::thread writer;
        if (handing_over) writer = std::thread([&] { queue.write_all(out); });
        compute(0);
        for (std::thread& thread : threads) thread.join();
        if (handing_over) {
            queue.close();
            writer.join();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    int arg = 1;
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (std::strcmp(argv[arg], "--passes=1") == 0) {
            settings.passes = 1;
        } else if (std::strcmp(argv[arg], "--passes=2") == 0) {
            settings.passes = 2;
        } else if (std::strcmp(argv[arg], "--arithmetic") == 0) {
            settings.arithmetic = true;
        } else if (std::strcmp(argv[arg], "--rescale") == 0) {
            settings.rescale = true;
        } else if (std::strcmp(argv[arg], "--writer-thread") == 0) {
            settings.writer_thread = true;
        } else if (std::strncmp(argv[arg], "--window-kib=", 13) == 0) {
            const long kib = std::atol(argv[arg] + 13);
            if (kib <= 0 || static_cast<std::size_t>(kib) * 256 > chunk_words) {
                std::fprintf(stderr, "design_floor: a window is 1 KiB to a chunk\n");
                return 2;
            }
            settings.window_words = static_cast<std::size_t>(kib) * 256;
        } else {
            std::fprintf(stderr, "design_floor: unknown option %s\n", argv[arg]);
            return 2;
        }
    }
    if (argc - arg != 2) {
        std::fprintf(stderr,
                     "usage: design_floor [--passes=1|2] [--arithmetic] [--writer-thread | --rescale] "
                     "[--window-kib=N] IN OUT\n");
        return 2;
    }
    const int in = open(argv[arg], O_RDONLY | O_CLOEXEC);
    if (in < 0) fail(argv[arg]);
    const int out = open(argv[arg + 1], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) fail(argv[arg + 1]);
    const off_t bytes = lseek(in, 0, SEEK_END);
    if (bytes < 0) fail("size");
    // As the tool reserves its output's space.
    if (bytes > 0 && fallocate(out, 0, 0, bytes) != 0) fail("fallocate");
    run(settings, in, out, static_cast<std::uint64_t>(bytes) / sizeof(float));
    return close(out) == 0 ? 0 : 1;
}
