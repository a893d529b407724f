/*
 * Spreads numbered chunks over threads that pull indices from a shared atomic counter, the calling
 * thread being worker 0 and helpers 1 and up. The first failing job keeps its failure under the
 * lock and triggers `abandon` once. After that, no thread takes another chunk. Every helper is
 * joined before the first failure is returned.
 */
#include "parallel_chunks.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace rodalume {

MaybeFailure for_each_chunk(std::uint64_t chunks, unsigned workers,
                            const std::function<MaybeFailure(std::uint64_t chunk, unsigned worker)>& job,
                            const std::function<void()>& abandon, unsigned* threads_run) {
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failure_lock;
    MaybeFailure first_failure;

    auto work = [&](unsigned worker) {
        // Checked before each chunk: chunks already under way finish, but none starts after a
        // failure.
        while (!failed.load()) {
            // fetch_add gives each index to exactly one thread; the counter can run past `chunks`,
            // and those indices are simply not run.
            const std::uint64_t chunk = next.fetch_add(1);
            if (chunk >= chunks) return;
            if (MaybeFailure failure = job(chunk, worker)) {
                const std::lock_guard<std::mutex> hold(failure_lock);
                // The exchange keeps only the first failure and calls `abandon` once; later
                // failures are dropped.
                if (!failed.exchange(true)) {
                    first_failure = std::move(failure);
                    abandon();
                }
                return;
            }
        }
    };

    workers = worker_count(workers, chunks);
    std::vector<std::thread> helpers;
    for (unsigned worker = 1; worker < workers; ++worker) {
        // With fewer threads than asked for, the work is the same, only slower.
        try {
            helpers.emplace_back(work, worker);
        } catch (const std::system_error&) {
            // After the first refused thread no more are tried; the helpers already started keep
            // working.
            break;
        }
    }
    // Counts the helpers that started plus the calling thread.
    if (threads_run) *threads_run = static_cast<unsigned>(helpers.size()) + 1;
    work(0);
    for (std::thread& helper : helpers) helper.join();
    return first_failure;
}

unsigned worker_count(unsigned workers, std::uint64_t chunks) {
    // With 8 workers and 3 chunks this gives 3; with 0 workers or 0 chunks it gives 1.
    return static_cast<unsigned>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(workers, chunks)));
}

unsigned default_thread_count() {
    cpu_set_t allowed;
    // Counts the cores in the affinity mask; the fallback can report 0, hence the floor of 1.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace rodalume
