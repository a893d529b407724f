// The write pieces: whole chunks while writes go at the pace of loads; half
// as large, one size at a time, once several windows in a row show the page
// cache's slow mode; and back up once the smaller pieces have gone at the
// normal pace for a while, at once down again when the larger ones are
// still slow.
#include "files/write_pieces.h"

#include <gtest/gtest.h>

#include <vector>

namespace rodalume {
namespace {

constexpr std::size_t largest = WritePieces::largest_words;
constexpr std::size_t chunk = std::size_t{1} << 18;

// Chunks of 1 MiB, each written `ratio` times as long as it took to load.
std::vector<double> chunks(std::size_t count, double ratio) { return std::vector<double>(count, ratio); }

std::vector<double> then(std::vector<double> first, const std::vector<double>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct PaceCase {
    const char* name;
    std::vector<double> write_to_load;  // each chunk's write time over its load time
    std::size_t words_after;
};

TEST(WritePiecesTest, StepDownOnlyAfterSeveralSlowWindowsAndProbeBackUp) {
    const auto warm = chunks(64, 2.5);
    std::vector<double> lone_slow_windows = warm;
    for (std::size_t k = 0; k < 64; k += 8) lone_slow_windows[k] = 40;  // one in every other window
    const PaceCase cases[] = {
        {"warm memory", warm, largest},
        {"a lone slow window now and then", lone_slow_windows, largest},
        {"two slow windows in a row", then(chunks(8, 20), warm), largest},
        {"three slow windows in a row: one size down", then(chunks(12, 20), chunks(4, 2.5)), largest / 2},
        {"six: two sizes down", chunks(24, 20), largest / 4},
        {"slow for good: never below the smallest", chunks(4096, 20), WritePieces::smallest_words},
        {"warm again: back up after 64 MiB", then(chunks(12, 20), chunks(64, 2.5)), largest},
        {"the larger size still slow: down again at once", then(chunks(12, 20), then(chunks(64, 2.5), chunks(4, 20))),
         largest / 2},
    };
    for (const PaceCase& pace : cases) {
        WritePieces pieces;
        EXPECT_EQ(pieces.words(), largest) << pace.name;
        for (double ratio : pace.write_to_load) pieces.add_chunk(chunk, 1e-4, ratio * 1e-4);
        EXPECT_EQ(pieces.words(), pace.words_after) << pace.name;
    }
}

TEST(WritePiecesTest, AFailedProbeWaitsTwiceAsLongBeforeTheNext) {
    WritePieces pieces;
    const auto add = [&](std::size_t count, double ratio) {
        for (std::size_t k = 0; k < count; ++k) pieces.add_chunk(chunk, 1e-4, ratio * 1e-4);
    };
    add(12, 20);   // down to half a chunk
    add(64, 2.5);  // probes a whole chunk
    add(4, 20);    // slow: back to half
    add(64, 2.5);
    EXPECT_EQ(pieces.words(), largest / 2);
    add(64, 2.5);
    EXPECT_EQ(pieces.words(), largest);
}

}  // namespace
}  // namespace rodalume
