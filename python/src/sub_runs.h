// The pieces' scan and application of many words, cut into sub-runs at even
// offsets so that Ctrl-C stops them between two: the library calls them
// without callbacks. Pieces split at even offsets give the same bits, and
// merged scans and counts the same bytes, as one call on the whole.
#pragma once

#include <rodalume.h>

#include <cstdint>

namespace rodalume_python {

// rodalume_scan_words of the `words` words at `in`, words `offset` onwards,
// into `scan`; needs the GIL, released while the library works. Raises as
// check() does, naming the whole run, and what a signal handler raised.
void scan_in_sub_runs(const float* in, std::uint64_t words, std::uint64_t offset, rodalume_scan& scan);

// rodalume_apply of `plan` to the same, written to `out`, the same way, and
// the sub-runs' counts merged into `counts`: those of one call on the whole.
// Once stopped, `out` is written in part.
void apply_in_sub_runs(const rodalume_plan& plan, const float* in, float* out, std::uint64_t words,
                       std::uint64_t offset, rodalume_counts& counts);

}  // namespace rodalume_python
