// The write pieces: large while writes go at the pace of loads, small for the
// rest of a pass once a window of chunks shows the page cache's slow mode.
#include "files/write_pieces.h"

#include <gtest/gtest.h>

#include <vector>

namespace rodalume {
namespace {

struct PaceCase {
    const char* name;
    std::vector<double> write_to_load;  // each chunk's write time over its load time
    std::size_t words_after;
};

TEST(WritePiecesTest, SmallPiecesOnlyOnceAWindowOfWritesIsSlow) {
    const std::vector<double> warm(64, 2.5);
    std::vector<double> one_held_up = warm;
    one_held_up[3] = 25;  // one write held up by the scheduler
    std::vector<double> slow_then_warm(8, 20);
    slow_then_warm.insert(slow_then_warm.end(), warm.begin(), warm.end());
    std::vector<double> warm_then_slow = warm;
    warm_then_slow.insert(warm_then_slow.end(), 8, 12);
    const PaceCase cases[] = {
        {"warm memory", warm, WritePieces::large_words},
        {"one write held up", one_held_up, WritePieces::large_words},
        {"slow from the start, then warm", slow_then_warm, WritePieces::small_words},
        {"slow late in the pass", warm_then_slow, WritePieces::small_words},
    };
    for (const PaceCase& pace : cases) {
        WritePieces pieces;
        EXPECT_EQ(pieces.words(), WritePieces::large_words) << pace.name;
        for (double ratio : pace.write_to_load) pieces.add_chunk(1e-4, ratio * 1e-4);
        EXPECT_EQ(pieces.words(), pace.words_after) << pace.name;
    }
}

}  // namespace
}  // namespace rodalume
