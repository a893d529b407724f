// The size of the pieces a pass writes its chunks in.
//
// A write copies its words into the page cache, and the larger the pieces,
// the fewer calls and page-cache lookups each word costs: writing 1 GiB
// took 0.18 processor seconds in whole 1 MiB pieces and 0.22 in 32 KiB ones
// where memory was warm (see BENCHMARKS.md). A virtual machine, though, may
// hand idle memory back to its host, which then faults it back in page by
// page (about 10 µs a 4 KiB page) where a write asks for blocks of pages
// larger than the processor's own lists keep: in such a slow mode the same
// writes have taken five times as long in 128 KiB pieces as in 32 KiB ones
// (and in another, every size alike).
//
// So a pass writes whole chunks until its writes show that slow mode, and
// then pieces half as large, one size at a time, probing back up once the
// smaller ones have gone at the normal pace for a while. The sign is the
// ratio of a window of chunks' writes to their loads: both copy the same
// bytes, and writes took 2.4 to 3.3 times as long as loads where memory was
// warm (with lone windows up to 7.4), 10 to 30 times in the slow mode. Both
// are timed on the processor clock of the thread that did them, so that a
// thread held up by the scheduler of a loaded machine counts nothing; and it
// takes several slow windows in a row to step down. A pass whose loads are
// slow (a cold disk, a pipe) keeps its large pieces, and a write slowed by
// anything else costs at most the smaller pieces' extra calls.
#pragma once

#include <time.h>

#include <cstddef>

namespace rodalume {

// The processor seconds the calling thread has used: what a pass's loads and
// writes are timed on.
inline double thread_seconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

class WritePieces {
public:
    static constexpr std::size_t largest_words = std::size_t{1} << 18;   // 1 MiB: a whole chunk
    static constexpr std::size_t smallest_words = std::size_t{1} << 13;  // 32 KiB

    std::size_t words() const { return words_; }

    // One chunk of `words` words: its processor seconds to load and to
    // write, in the order of its writes.
    void add_chunk(std::size_t words, double load_seconds, double write_seconds) {
        load_seconds_ += load_seconds;
        write_seconds_ += write_seconds;
        window_words_ += words;
        if (window_words_ < window_words) return;
        const bool slow = write_seconds_ > slow_ratio * load_seconds_;
        window_words_ = 0;
        load_seconds_ = write_seconds_ = 0;
        if (slow) {
            quick_windows_ = 0;
            // A size just probed is known to have been slow: back at once,
            // and probe again only after twice as long.
            if (probing_) {
                probing_ = false;
                windows_to_probe_ =
                    windows_to_probe_ < max_windows_to_probe ? 2 * windows_to_probe_ : max_windows_to_probe;
                words_ /= 2;
            } else if (++slow_windows_ >= slow_windows_to_step_down && words_ > smallest_words) {
                slow_windows_ = 0;
                words_ /= 2;
            }
            return;
        }
        slow_windows_ = 0;
        probing_ = false;
        if (words_ < largest_words && ++quick_windows_ >= windows_to_probe_) {
            quick_windows_ = 0;
            probing_ = true;
            words_ *= 2;
        }
    }

private:
    // 4 MiB a window: a few chunks, so that one write the host held up does
    // not tip it; three slow windows in a row to step down, since lone ones
    // come up to 7.4 times the loads where memory is warm.
    static constexpr std::size_t window_words = std::size_t{1} << 20;
    static constexpr double slow_ratio = 9;
    static constexpr unsigned slow_windows_to_step_down = 3;
    // A smaller size is kept for 64 MiB of normal windows before the larger
    // one is tried again, and twice as long after each failed try.
    static constexpr unsigned first_windows_to_probe = 16;
    static constexpr unsigned max_windows_to_probe = 1024;

    std::size_t words_ = largest_words;
    std::size_t window_words_ = 0;
    double load_seconds_ = 0;
    double write_seconds_ = 0;
    unsigned slow_windows_ = 0;
    unsigned quick_windows_ = 0;
    unsigned windows_to_probe_ = first_windows_to_probe;
    bool probing_ = false;
};

}  // namespace rodalume
