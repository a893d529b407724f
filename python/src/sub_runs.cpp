#include "sub_runs.h"

#include <pybind11/pybind11.h>

#include "interruption.h"
#include "status.h"

namespace rodalume_python {

namespace {

// Runs `call(first, count, data)`, the library's call on `count` words from
// word `first` of the run writing what it found to `data`, over the run's
// `words` words in sub-runs of uninterrupted_words, checking for signals
// between them, and merges (`merge(into, part)`) what the sub-runs found
// into `whole`. The last sub-run goes first, into `whole` itself: whatever
// makes the whole run wrong (an odd count or offset, words past the plan's
// end) makes that one wrong, so a failure comes before any word is written;
// the call on the whole run then gives the message naming the whole's count
// and offset, failing in the library's checks before any work. (Offsets
// come from Python's int64 and counts from memory: first + offset never
// wraps.)
template <typename Data, typename Call, typename Merge>
void in_sub_runs(std::uint64_t words, Data& whole, const Call& call, const Merge& merge) {
    const std::uint64_t last =
        words > uninterrupted_words ? (words - 1) / uninterrupted_words * uninterrupted_words : 0;
    int status;
    {
        py::gil_scoped_release release;
        status = call(last, words - last, &whole);
        if (status != RODALUME_OK && last != 0) status = call(0, words, &whole);
    }
    check(status);
    for (std::uint64_t first = 0; first < last; first += uninterrupted_words) {
        raise_if_signalled();
        {
            py::gil_scoped_release release;
            Data part;
            status = call(first, uninterrupted_words, &part);
            if (status == RODALUME_OK) status = merge(&whole, &part);
        }
        check(status);
    }
}

}  // namespace

void scan_in_sub_runs(const float* in, std::uint64_t words, std::uint64_t offset, rodalume_scan& scan) {
    in_sub_runs(
        words, scan,
        [&](std::uint64_t first, std::uint64_t count, rodalume_scan* into) {
            return rodalume_scan_words(in + first, count, offset + first, into);
        },
        rodalume_merge_scans);
}

void apply_in_sub_runs(const rodalume_plan& plan, const float* in, float* out, std::uint64_t words,
                       std::uint64_t offset, rodalume_counts& counts) {
    in_sub_runs(
        words, counts,
        [&](std::uint64_t first, std::uint64_t count, rodalume_counts* into) {
            return rodalume_apply(&plan, in + first, out + first, count, offset + first, into);
        },
        rodalume_merge_counts);
}

}  // namespace rodalume_python
