// Runs a job over numbered chunks on several threads.
#pragma once

#include <cstdint>
#include <functional>

#include "files/failure.h"

namespace rodalume {

// Calls `job(chunk, worker)` once for every chunk in [0, chunks), on up to
// min(workers, chunks) threads (the calling thread among them), `worker`
// numbering them from 0. Each thread takes the next chunk
// in increasing order as it becomes free. After the first failure no further
// chunk is started, and that failure is returned; `abandon` is called at once
// so that jobs waiting on one another can give up. Where the system refuses
// a thread the work is the same, on fewer; `threads_run`, when given, is set
// to the number that ran.
MaybeFailure for_each_chunk(
    std::uint64_t chunks, unsigned workers,
    const std::function<MaybeFailure(std::uint64_t chunk, unsigned worker)>& job,
    const std::function<void()>& abandon = [] {}, unsigned* threads_run = nullptr);

// How many threads for_each_chunk runs: `workers`, but no more than there are
// chunks, and at least one.
unsigned worker_count(unsigned workers, std::uint64_t chunks);

// The number of threads a run uses by default: one per core it may run on.
unsigned default_thread_count();

}  // namespace rodalume
