#include "sub_runs.h"

#include <pybind11/pybind11.h>

#include "interruption.h"
#include "status.h"

namespace rodalume_python {

namespace {

// Runs `step(first, count)`, the library's call on `count` words from word
// `first` of the run, over the run's `words` words in sub-runs of
// uninterrupted_words, checking for signals between them. The last sub-run
// goes first: whatever makes the whole run wrong (an odd count or offset,
// words past the plan's end) makes that one wrong, so a failure comes
// before any word is written; `whole()`, the call on the whole run, then
// gives the message naming the whole's count and offset, failing in the
// library's checks before any work. (Offsets come from Python's int64 and
// counts from memory: first + offset never wraps.)
template <typename Step, typename Whole>
void in_sub_runs(std::uint64_t words, const Step& step, const Whole& whole) {
    const std::uint64_t last = words > uninterrupted_words ? (words - 1) / uninterrupted_words * uninterrupted_words
                                                           : 0;
    int status;
    {
        py::gil_scoped_release release;
        status = step(last, words - last);
        if (status != RODALUME_OK && last != 0) status = whole();
    }
    check(status);
    for (std::uint64_t first = 0; first < last; first += uninterrupted_words) {
        raise_if_signalled();
        {
            py::gil_scoped_release release;
            status = step(first, uninterrupted_words);
        }
        check(status);
    }
}

}  // namespace

void scan_in_sub_runs(const float* in, std::uint64_t words, std::uint64_t offset, rodalume_scan& scan) {
    in_sub_runs(
        words,
        [&](std::uint64_t first, std::uint64_t count) -> int {
            if (first + count == words) return rodalume_scan_words(in + first, count, offset + first, &scan);
            rodalume_scan part;
            const int status = rodalume_scan_words(in + first, count, offset + first, &part);
            return status == RODALUME_OK ? rodalume_merge_scans(&scan, &part) : status;
        },
        [&] { return rodalume_scan_words(in, words, offset, &scan); });
}

void apply_in_sub_runs(const rodalume_plan& plan, const float* in, float* out, std::uint64_t words,
                       std::uint64_t offset) {
    // What the sub-runs counted is the whole's, but the module gives back no counts.
    rodalume_counts counts;
    in_sub_runs(
        words,
        [&](std::uint64_t first, std::uint64_t count) {
            return rodalume_apply(&plan, in + first, out + first, count, offset + first, &counts);
        },
        [&] { return rodalume_apply(&plan, in, out, words, offset, &counts); });
}

}  // namespace rodalume_python
