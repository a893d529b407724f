// Runs by range through the C interface, as processes of a cluster make
// them: each range's input opened again by path and its identity, the output
// opened again by its share, the key, fingerprints, scans, plan and counts
// passed as bytes. The words are the file run's, bit for bit; an input
// written at any moment, or swapped by rename, fails the commit or a range,
// the old output intact and no temporary file left.
#include "rodalume.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tool_runner.h"

namespace {

using rodalume_test::ScratchDir;

// Three chunks and a part, so that ranges cross chunks and end inside them.
std::vector<float> spectrum() {
    std::vector<float> words(3 * RODALUME_RANGE_CHUNK_WORDS + 1000);
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = 0.5f + static_cast<float>(k % 89) / 16.0f;
    words[7] = 0.0f;
    return words;
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;  // first, words

// What the leader hands to each range's process, as bytes.
struct Handed {
    rodalume_run_key key;
    rodalume_input_identity identity;
    rodalume_output_share share;
};

// A run by ranges, each range in a "process" of its own (its own handles);
// `between` runs between the passes, `before_commit` before the commit.
// Returns the status of the first step that failed, or of the commit.
struct RangeRun {
    RangeRun(std::string input_path, std::string output_path, rodalume_byte_order byte_order, Ranges cut)
        : input(std::move(input_path)), output(std::move(output_path)), order(byte_order), ranges(std::move(cut)) {}
    std::string input, output;
    rodalume_byte_order order;
    Ranges ranges;
    std::function<void()> between = [] {};
    std::function<void()> before_commit = [] {};

    rodalume_status run() const {
        Handed handed;
        rodalume_range_input* leader_input = nullptr;
        rodalume_range_output* leader_output = nullptr;
        rodalume_status status = rodalume_run_key_draw(&handed.key);
        if (!status) status = rodalume_range_input_open(input.c_str(), order, nullptr, &leader_input);
        if (!status) status = rodalume_range_input_identity(leader_input, &handed.identity);
        if (!status) {
            status =
                rodalume_range_output_create(output.c_str(), leader_input, 0, nullptr, &leader_output, &handed.share);
        }
        std::vector<std::vector<uint64_t>> prints(ranges.size());
        rodalume_scan merged{};
        for (std::size_t k = 0; !status && k < ranges.size(); ++k) {
            rodalume_range_input* mine = nullptr;
            status = rodalume_range_input_open(input.c_str(), order, &handed.identity, &mine);
            rodalume_scan scan;
            // The scan writes exactly the fingerprints the header's count
            // says: every one of them, and nothing past them.
            const std::size_t count = RODALUME_RANGE_FINGERPRINTS(ranges[k].second);
            constexpr uint64_t unwritten = 0xfeedfacecafebeefu;
            prints[k].assign(count + 1, unwritten);
            if (!status)
                status =
                    rodalume_range_scan(mine, &handed.key, ranges[k].first, ranges[k].second, &scan, prints[k].data());
            if (!status) {
                EXPECT_EQ(std::count(prints[k].begin(), prints[k].end() - 1, unwritten), 0) << "a chunk unprinted";
                EXPECT_EQ(prints[k].back(), unwritten) << "written past the count";
            }
            if (!status) status = k == 0 ? (merged = scan, RODALUME_OK) : rodalume_merge_scans(&merged, &scan);
            rodalume_range_input_close(mine);
        }
        rodalume_plan plan;
        if (!status) status = rodalume_plan_spectrum(&merged, nullptr, &plan);
        if (!status) between();
        rodalume_counts counts{};
        for (std::size_t k = 0; !status && k < ranges.size(); ++k) {
            rodalume_range_input* mine = nullptr;
            rodalume_range_output* writer = nullptr;
            rodalume_counts part;
            status = rodalume_range_input_open(input.c_str(), order, &handed.identity, &mine);
            if (!status) status = rodalume_range_output_open(&handed.share, &writer);
            if (!status)
                status = rodalume_range_apply(mine, &handed.key, &plan, ranges[k].first, ranges[k].second,
                                              prints[k].data(), writer, &part);
            if (!status) status = k == 0 ? (counts = part, RODALUME_OK) : rodalume_merge_counts(&counts, &part);
            const rodalume_status closed = rodalume_range_output_close(writer);
            if (!status) status = closed;
            rodalume_range_input_close(mine);
        }
        rodalume_summary summary;
        if (!status) status = rodalume_summarize(&merged, &plan, &counts, &summary);
        if (!status) before_commit();
        if (!status) status = rodalume_range_output_commit(leader_output, leader_input);
        const std::string message = status ? rodalume_last_error() : "";
        rodalume_range_output_close(leader_output);
        rodalume_range_input_close(leader_input);
        last_error = message;
        return status;
    }
    mutable std::string last_error;
};

std::string expected_output(const ScratchDir& dir, rodalume_byte_order order) {
    rodalume_options options;
    rodalume_options_init(&options);
    options.byte_order = order;
    EXPECT_EQ(
        rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("expected.fft").c_str(), &options, nullptr, nullptr),
        RODALUME_OK)
        << rodalume_last_error();
    return dir.read_bytes("expected.fft");
}

TEST(RangeRun, WritesTheFileRunsWordsHoweverCut) {
    const std::vector<float> words = spectrum();
    const uint64_t n = words.size();
    const uint64_t chunk = RODALUME_RANGE_CHUNK_WORDS;
    const Ranges cuts[] = {
        {{0, n}},
        {{0, chunk - 2}, {chunk - 2, 2 * chunk + 6}, {3 * chunk + 4, n - 3 * chunk - 4}},
        {{n - 2, 2}, {0, 2}, {2, n - 4}},
    };
    const rodalume_byte_order other =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? RODALUME_BYTE_ORDER_BIG : RODALUME_BYTE_ORDER_LITTLE;
    for (const rodalume_byte_order order : {RODALUME_BYTE_ORDER_NATIVE, other}) {
        ScratchDir dir;
        ASSERT_EQ(rodalume_write_words(dir.path("in.fft").c_str(), words.data(), n, order, nullptr), RODALUME_OK);
        const std::string expected = expected_output(dir, order);
        for (const Ranges& ranges : cuts) {
            dir.write_bytes("out.fft", "old");
            RangeRun run{dir.path("in.fft"), dir.path("out.fft"), order, ranges};
            ASSERT_EQ(run.run(), RODALUME_OK) << run.last_error;
            EXPECT_TRUE(dir.read_bytes("out.fft") == expected) << "the words differ";
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"expected.fft", "in.fft", "out.fft"}));
        }
    }
}

// While the run goes on, the words sit in a hidden file beside the output,
// readable by no one the old output's mode does not let read it; at the
// commit it takes the old output's mode and group.
TEST(RangeRun, TemporaryFileIsNeverWiderThanTheOutputAndTakesItsModeAtTheCommit) {
    ScratchDir dir;
    const std::vector<float> words = spectrum();
    dir.write_words("in.fft", words);
    for (const mode_t old_mode : {mode_t{0640}, mode_t{0400}, mode_t{0604}}) {
        SCOPED_TRACE(old_mode);
        dir.write_bytes("out.fft", "old");
        ASSERT_EQ(chmod(dir.path("out.fft").c_str(), old_mode), 0);
        struct stat old_status;
        ASSERT_EQ(stat(dir.path("out.fft").c_str(), &old_status), 0);
        RangeRun run{dir.path("in.fft"), dir.path("out.fft"), RODALUME_BYTE_ORDER_NATIVE, {{0, words.size()}}};
        mode_t running_mode = 0;
        std::string hidden;
        run.between = [&] {
            for (const std::string& name : dir.entries()) {
                if (name.rfind(".out.fft.", 0) == 0 && name.size() == 15) hidden = name;
            }
            struct stat status;
            if (!hidden.empty() && stat(dir.path(hidden).c_str(), &status) == 0) running_mode = status.st_mode & 07777;
        };
        ASSERT_EQ(run.run(), RODALUME_OK) << run.last_error;
        EXPECT_FALSE(hidden.empty());
        EXPECT_EQ(running_mode, old_mode & 0600);
        struct stat status;
        ASSERT_EQ(stat(dir.path("out.fft").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, old_mode);
        EXPECT_EQ(status.st_gid, old_status.st_gid);
        ASSERT_EQ(chmod(dir.path("out.fft").c_str(), 0600), 0);
    }
}

void rewrite_word(const std::string& path, off_t word, float value, bool keep_times) {
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    struct stat before;
    fstat(fd, &before);
    EXPECT_EQ(pwrite(fd, &value, 4, word * 4), 4);
    if (keep_times) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        EXPECT_EQ(futimens(fd, times), 0);
    }
    close(fd);
}

// Each way of changing the input under the run fails it as changed, the old
// output intact and no temporary file left.
TEST(RangeRun, InputChangedAnyWayFailsWithTheOldOutputIntact) {
    const std::vector<float> words = spectrum();
    struct Row {
        const char* what;
        bool between;  // or just before the commit
        std::function<void(const ScratchDir&)> change;
    };
    const Row rows[] = {
        {"a peak term rewritten between the passes, its modification time put back", true,
         [&](const ScratchDir& dir) { rewrite_word(dir.path("in.fft"), 7, 1e-3f, true); }},
        {"a new file renamed over the input between the passes", true,
         [&](const ScratchDir& dir) {
             dir.write_words("new.fft", words);
             ASSERT_EQ(rename(dir.path("new.fft").c_str(), dir.path("in.fft").c_str()), 0);
         }},
        {"a new file renamed over the input and the old one renamed back", false,
         [&](const ScratchDir& dir) {
             ASSERT_EQ(rename(dir.path("in.fft").c_str(), dir.path("old.fft").c_str()), 0);
             dir.write_words("in.fft", words);
             ASSERT_EQ(rename(dir.path("old.fft").c_str(), dir.path("in.fft").c_str()), 0);
         }},
        {"the first term rewritten after the passes, the same words in both", false,
         [&](const ScratchDir& dir) { rewrite_word(dir.path("in.fft"), 2, 9.0f, false); }},
        {"the input's permissions changed", false,
         [&](const ScratchDir& dir) { ASSERT_EQ(chmod(dir.path("in.fft").c_str(), 0600), 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        dir.write_words("in.fft", words);
        dir.write_bytes("out.fft", "old");
        RangeRun run{dir.path("in.fft"),
                     dir.path("out.fft"),
                     RODALUME_BYTE_ORDER_NATIVE,
                     {{0, 2 * RODALUME_RANGE_CHUNK_WORDS},
                      {2 * RODALUME_RANGE_CHUNK_WORDS, words.size() - 2 * RODALUME_RANGE_CHUNK_WORDS}}};
        (row.between ? run.between : run.before_commit) = [&] { row.change(dir); };
        EXPECT_EQ(run.run(), RODALUME_ERROR_INPUT);
        EXPECT_EQ(run.last_error, dir.path("in.fft") + ": the file changed while it was being read");
        EXPECT_EQ(dir.read_bytes("out.fft"), "old");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
    }
}

TEST(RangeRun, RefusesWhatTheFileRunRefusesAndWhatCannotBeReplaced) {
    ScratchDir dir;
    dir.write_words("in.fft", spectrum());
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
    rodalume_range_input* input = nullptr;
    ASSERT_EQ(rodalume_range_input_open(dir.path("in.fft").c_str(), RODALUME_BYTE_ORDER_NATIVE, nullptr, &input),
              RODALUME_OK);
    const std::pair<std::string, std::string> rows[] = {
        {"-", "-: refusing to write the spectrum to standard output, where the tool prints its own lines"},
        {dir.path("fifo"),
         dir.path("fifo") + ": refusing to write the output: a run by ranges replaces only a regular file"},
    };
    for (const auto& [path, message] : rows) {
        rodalume_range_output* output = nullptr;
        rodalume_output_share share;
        EXPECT_EQ(rodalume_range_output_create(path.c_str(), input, 0, nullptr, &output, &share),
                  RODALUME_ERROR_REFUSED);
        EXPECT_EQ(rodalume_last_error(), message);
        EXPECT_EQ(output, nullptr);
    }
    rodalume_range_input_close(input);
    // Pipes cannot be read again by path.
    EXPECT_EQ(rodalume_range_input_open(dir.path("fifo").c_str(), RODALUME_BYTE_ORDER_NATIVE, nullptr, &input),
              RODALUME_ERROR_INPUT);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "in.fft"}));
}

// A writer late after the leader abandoned the output fails, and makes no
// file: the output is never created by a writer.
TEST(RangeRun, WriterAfterTheAbandonFailsAndCreatesNothing) {
    ScratchDir dir;
    dir.write_words("in.fft", spectrum());
    rodalume_range_input* input = nullptr;
    ASSERT_EQ(rodalume_range_input_open(dir.path("in.fft").c_str(), RODALUME_BYTE_ORDER_NATIVE, nullptr, &input),
              RODALUME_OK);
    rodalume_range_output* output = nullptr;
    rodalume_output_share share;
    ASSERT_EQ(rodalume_range_output_create(dir.path("out.fft").c_str(), input, 0, nullptr, &output, &share),
              RODALUME_OK);
    EXPECT_EQ(dir.entries().size(), 2u);
    EXPECT_EQ(rodalume_range_output_close(output), RODALUME_OK);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft"}));
    rodalume_range_output* writer = nullptr;
    EXPECT_EQ(rodalume_range_output_open(&share, &writer), RODALUME_ERROR_OUTPUT);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft"}));
    rodalume_range_input_close(input);
}

}  // namespace
