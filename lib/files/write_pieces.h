// The size of the pieces a pass writes its chunks in.
//
// A write copies its words into the page cache, which takes blocks of pages
// as large as the write. Where memory is warm, that goes at the pace of a
// memory copy, and the larger the pieces, the less each costs: writing 1 GiB
// back to back took 0.11 s in 256 KiB pieces, 0.12 s in 128 KiB ones and
// 0.19 s in 32 KiB ones. A virtual machine, though, hands idle memory back to
// its host, which then faults it back in page by page (about 10 µs a 4 KiB
// page): after a few idle seconds the same writes took 1.4 s in 128 KiB
// pieces and 0.27 s in 32 KiB ones. Blocks of up to 32 KiB the page allocator
// keeps on each processor's own lists, which the host has not taken back;
// larger ones come from the pool it has (see BENCHMARKS.md).
//
// So a pass writes large pieces until its writes show that slow mode, and
// small ones for the rest of the pass. The sign is a window of chunks whose
// writes took far longer than loading the same words did: both copy the same
// bytes, and side by side a chunk's writes took at most 4 times its load
// where memory was warm, and 10 to 30 times in the slow mode. A pass whose
// loads are slow (a cold disk, a pipe) keeps its large pieces, and a write
// slowed by anything else costs at most the small pieces' extra calls.
#pragma once

#include <chrono>
#include <cstddef>

namespace rodalume {

// The clock that a pass's loads and writes are timed on.
using PaceClock = std::chrono::steady_clock;

inline double seconds_since(PaceClock::time_point start) {
    return std::chrono::duration<double>(PaceClock::now() - start).count();
}

class WritePieces {
public:
    static constexpr std::size_t large_words = std::size_t{1} << 16;  // 256 KiB
    static constexpr std::size_t small_words = std::size_t{1} << 13;  // 32 KiB

    std::size_t words() const { return words_; }

    // One chunk's time to load and to write, in the order of its writes.
    void add_chunk(double load_seconds, double write_seconds) {
        if (words_ == small_words) return;
        load_seconds_ += load_seconds;
        write_seconds_ += write_seconds;
        if (++chunks_ < window_chunks) return;
        if (write_seconds_ > slow_ratio * load_seconds_) words_ = small_words;
        chunks_ = 0;
        load_seconds_ = write_seconds_ = 0;
    }

private:
    // 4 MiB of 512 KiB chunks: long enough that one write held up by the
    // scheduler does not tip it, short enough to lose little to the slow mode.
    static constexpr unsigned window_chunks = 8;
    static constexpr double slow_ratio = 6;

    std::size_t words_ = large_words;
    unsigned chunks_ = 0;
    double load_seconds_ = 0;
    double write_seconds_ = 0;
};

}  // namespace rodalume
