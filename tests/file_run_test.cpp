// The file run of the C interface: the tool's run from a file to a file, its
// failures as statuses with the tool's message, its progress calls, strict
// and unscaled; and the safe write of words.
#include "rodalume.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"
#include "unnamed_files_refused.h"

namespace {

using rodalume_test::ScratchDir;

// Enough words for several chunks, so that the passes report along the way.
std::vector<float> long_words() {
    // The count is even, as a spectrum needs, and every value runs from 1.0 (k = 0, 97, 194, ...)
    // up to 13.0 (k % 97 == 96), so no zero term raises a warning.
    std::vector<float> words(3 * (std::size_t{1} << 18) + 6);
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = 1.0f + static_cast<float>(k % 97) / 8.0f;
    return words;
}

// Runs the same words through the in-memory inversion to serve as the reference. EXPECT rather
// than ASSERT lets the vector come back even on failure, with the library's message attached to
// the report.
std::vector<float> in_memory(const std::vector<float>& words, const rodalume_options& options,
                             rodalume_summary& summary) {
    std::vector<float> out(words.size());
    EXPECT_EQ(rodalume_invert(words.data(), out.data(), words.size(), &options, &summary), RODALUME_OK)
        << rodalume_last_error();
    return out;
}

// Starting from rodalume_options_init means every field a test does not set holds the library's
// defaults, not indeterminate stack contents.
rodalume_options defaults() {
    rodalume_options options;
    rodalume_options_init(&options);
    return options;
}

// Covers both the scaled case (factor 2.5) and the unscaled one, where the factor is fixed at 1.0.
// In each case the file run must match the in-memory run word for word and in its whole summary.
TEST(FileRun, WritesTheInMemoryRunsBitsAndSummary) {
    ScratchDir dir;
    const std::vector<float> words = {2.0f, 4.0f, 1.0f, 1.0f, 3.0f, -3.0f, 0.0f, 0.0f};
    dir.write_words("in.fft", words);
    for (const bool unscaled : {false, true}) {
        rodalume_options options = defaults();
        options.unscaled = unscaled;
        options.factor = unscaled ? 1.0f : 2.5f;
        rodalume_summary expected, summary;
        const std::vector<float> reciprocal = in_memory(words, options, expected);
        ASSERT_EQ(
            rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("out.fft").c_str(), &options, nullptr, &summary),
            RODALUME_OK)
            << rodalume_last_error();
        EXPECT_EQ(rodalume_test::first_difference(reciprocal, dir.read_words("out.fft")), "");
        // memcmp compares bit patterns, so a NaN or a signed zero in peak or factor must match
        // exactly, which == could not check.
        EXPECT_EQ(std::memcmp(&summary.peak, &expected.peak, sizeof summary.peak), 0);
        EXPECT_EQ(std::memcmp(&summary.factor, &expected.factor, sizeof summary.factor), 0);
        if (unscaled) {
            EXPECT_EQ(summary.factor, 1.0f);
        }
        // The zero term's warnings, as in memory.
        ASSERT_EQ(summary.warning_count, expected.warning_count);
        for (unsigned k = 0; k < summary.warning_count; ++k) {
            EXPECT_STREQ(summary.warnings[k].cause, expected.warnings[k].cause);
            EXPECT_EQ(summary.warnings[k].count, expected.warnings[k].count);
        }
        EXPECT_STREQ(summary.kernel, expected.kernel);
    }
}

// The input is written in the byte order opposite to the host's, and two stray bytes are appended
// after the last whole word.
TEST(FileRun, OtherByteOrderAndTrailingPartialWord) {
    ScratchDir dir;
    const std::vector<float> words = {2.0f, 4.0f, 1.0f, 1.0f};
    const rodalume_byte_order other =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? RODALUME_BYTE_ORDER_BIG : RODALUME_BYTE_ORDER_LITTLE;
    ASSERT_EQ(rodalume_write_words(dir.path("in.fft").c_str(), words.data(), words.size(), other, nullptr),
              RODALUME_OK);
    // The two appended bytes make the file length no multiple of 4, which the run reports as one
    // trailing_partial_word warning with count 2.
    dir.write_bytes("in.fft", dir.read_bytes("in.fft") + "xy");
    rodalume_options options = defaults();
    options.byte_order = other;
    rodalume_summary expected, summary;
    const std::vector<float> reciprocal = in_memory(words, options, expected);
    ASSERT_EQ(
        rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("out.fft").c_str(), &options, nullptr, &summary),
        RODALUME_OK)
        << rodalume_last_error();
    ASSERT_EQ(summary.warning_count, 1u);
    EXPECT_STREQ(summary.warnings[0].cause, "trailing_partial_word");
    EXPECT_EQ(summary.warnings[0].count, 2u);

    // Swapped back by a native write of the words as read in the other order.
    std::string bytes = dir.read_bytes("out.fft");
    // Reverses each 4-byte group. This shows the output was written in the options' byte order,
    // not the native one. The loop relies on the output holding whole words only.
    for (std::size_t k = 0; k < bytes.size(); k += 4)
        std::swap(bytes[k], bytes[k + 3]), std::swap(bytes[k + 1], bytes[k + 2]);
    ASSERT_EQ(rodalume_write_words(dir.path("native.fft").c_str(), reciprocal.data(), reciprocal.size(),
                                   RODALUME_BYTE_ORDER_NATIVE, nullptr),
              RODALUME_OK);
    EXPECT_EQ(bytes, dir.read_bytes("native.fft"));
}

// One row of the failure table. Every row must leave the pre-existing out.fft untouched and add no
// file to the directory.
struct FailureCase {
    const char* name;
    const char* input;   // in the scratch directory; in.fft holds `input_words` words
    const char* output;  // likewise; "-" as it is
    std::vector<float> input_words;
    bool strict;
    // Compared with the int returned by rodalume_invert_file.
    int status;
    std::string message;  // after the scratch directory's path and "/"
};

class FileRunFailures : public testing::TestWithParam<FailureCase> {};

// out.fft is seeded with "old" before each run. Afterwards, the exact directory listing shows that
// no half-written or temporary file was left behind.
TEST_P(FileRunFailures, StatusAndMessageAndNothingReplaced) {
    const FailureCase& c = GetParam();
    ScratchDir dir;
    dir.write_words("in.fft", c.input_words);
    dir.write_bytes("out.fft", "old");
    rodalume_options options = defaults();
    options.strict = c.strict;
    // "-" is passed through as given rather than joined to the scratch path, so the refused
    // standard-output case reaches the library unchanged.
    const std::string output = std::string(c.output) == "-" ? "-" : dir.path(c.output);
    rodalume_summary summary;
    EXPECT_EQ(rodalume_invert_file(dir.path(c.input).c_str(), output.c_str(), &options, nullptr, &summary), c.status);
    const std::string message = rodalume_last_error();
    // Messages begin with the path as passed, so the expected text is the directory prefix plus
    // the row's message; for "-" there is no prefix.
    const std::string prefix = output == "-" ? "" : dir.path() + "/";
    EXPECT_EQ(message, prefix + c.message);
    EXPECT_EQ(dir.read_bytes("out.fft"), "old");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
}

// An infinity, used below to check that rodalume_write_words stores non-finite words unchanged.
const float inf = std::numeric_limits<float>::infinity();

// The lambda names each instance after its name field, which therefore may hold only letters,
// digits and underscores. In strict_infinite_peak, the reciprocal of 1e-45f is about 7e44, above
// the largest float (about 3.4e38), so it overflows to infinity.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileRunFailures,
    testing::Values(FailureCase{"missing_input",
                                "none.fft",
                                "out.fft",
                                {1.0f, 1.0f},
                                false,
                                RODALUME_ERROR_INPUT,
                                "none.fft: cannot read the input: No such file or directory"},
                    FailureCase{"odd_words",
                                "in.fft",
                                "out.fft",
                                {1.0f, 1.0f, 1.0f},
                                false,
                                RODALUME_ERROR_INPUT,
                                "in.fft: 3 words do not form a spectrum (an even count of at least 2 is needed)"},
                    FailureCase{"missing_directory",
                                "in.fft",
                                "none/out.fft",
                                {1.0f, 1.0f},
                                false,
                                RODALUME_ERROR_OUTPUT,
                                "none/out.fft: cannot write the output: No such file or directory"},
                    FailureCase{
                        "standard_output",
                        "in.fft",
                        "-",
                        {1.0f, 1.0f},
                        false,
                        RODALUME_ERROR_REFUSED,
                        "-: refusing to write the spectrum to standard output, where the tool prints its own lines"},
                    FailureCase{"strict_nonfinite_output",
                                "in.fft",
                                "out.fft",
                                {1.0f, 1.0f, 0.0f, 0.0f},
                                true,
                                RODALUME_ERROR_STRICT,
                                "out.fft: not replaced, as strict asks: 3 warnings say the output is unusable"},
                    FailureCase{"strict_infinite_peak",
                                "in.fft",
                                "out.fft",
                                {1e-45f, 1.0f, 2.0f, 0.0f},
                                true,
                                RODALUME_ERROR_STRICT,
                                "out.fft: not replaced, as strict asks: 3 warnings say the output is unusable"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Null callbacks and a null summary are also accepted here, so both are optional for a successful
// run.
TEST(FileRun, StrictPassesWithoutWarningsAboutTheOutput) {
    ScratchDir dir;
    // Zero first word: an input warning alone, the output all finite.
    dir.write_words("in.fft", {2.0f, 4.0f, 1.0f, 1.0f, 3.0f, -3.0f});
    rodalume_options options = defaults();
    options.strict = 1;
    EXPECT_EQ(rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("out.fft").c_str(), &options, nullptr, nullptr),
              RODALUME_OK)
        << rodalume_last_error();
}

// One recorded call of the progress callback, kept so the whole sequence can be checked after the
// run.
struct ProgressCall {
    int pass;
    std::uint64_t done;
    std::uint64_t total;
};

TEST(FileRun, ProgressComesPassByPassWithCountsThatOnlyGrow) {
    ScratchDir dir;
    const std::vector<float> words = long_words();
    dir.write_words("in.fft", words);
    std::vector<ProgressCall> calls;
    rodalume_callbacks record{};
    // A captureless lambda converts to the C function pointer. The vector reaches it only through
    // context, and it returns 0 on every call, with the run expected to end in RODALUME_OK.
    record.progress = [](void* context, int pass, uint64_t done, uint64_t total) {
        static_cast<std::vector<ProgressCall>*>(context)->push_back(ProgressCall{pass, done, total});
        return 0;
    };
    record.context = &calls;
    rodalume_options options = defaults();
    // Two threads, so that counts reported while chunks are worked on in parallel must still never
    // go down.
    options.threads = 2;
    ASSERT_EQ(rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("out.fft").c_str(), &options, &record, nullptr),
              RODALUME_OK)
        << rodalume_last_error();
    ASSERT_FALSE(calls.empty());
    // A file is not copied: passes 1 then 2, each ending with all its words.
    EXPECT_EQ(calls.front().pass, 1);
    int last_pass = 1;
    std::uint64_t last_done = 0;
    for (const ProgressCall& call : calls) {
        // Passes may only repeat or step up by one, so the sequence cannot skip pass 2 or go back
        // to pass 1.
        ASSERT_TRUE(call.pass == last_pass || call.pass == last_pass + 1) << call.pass;
        // At each change of pass, the pass just left must have reported all of its words, and the
        // next one's counts start again from 0.
        if (call.pass != last_pass) {
            EXPECT_EQ(last_done, words.size()) << "pass " << last_pass << " did not end with all its words";
            last_done = 0;
        }
        EXPECT_GE(call.done, last_done);
        EXPECT_EQ(call.total, words.size());
        EXPECT_LE(call.done, call.total);
        last_pass = call.pass;
        last_done = call.done;
    }
    EXPECT_EQ(last_pass, 2);
    EXPECT_EQ(calls.back().done, words.size());
}

// The input rewritten in place so that both passes read the same words: its
// last term as pass 1 starts, before pass 1 reaches it, and its first once
// the passes are done. No chunk's fingerprint differs; the change time
// moved, and the check before the commit fails the run, nothing replaced.
TEST(FileRun, InputRewrittenAheadOfAndBehindThePassesFailsAsChanged) {
    // Overwrites two words in place, at byte offset word * 4, with 3.0 and -5.0. These differ from
    // the original values there (for example 1.25 and 1.375 at word 2).
    struct Rewriter {
        std::string path;
        std::uint64_t words;
        static void rewrite(const std::string& path, std::uint64_t word) {
            const float term[] = {3.0f, -5.0f};
            const int fd = open(path.c_str(), O_WRONLY);
            // ASSERT in a helper returning void only leaves the helper; the test itself goes on.
            ASSERT_GE(fd, 0);
            EXPECT_EQ(pwrite(fd, term, sizeof term, static_cast<off_t>(word * 4)), 8);
            close(fd);
        }
    };
    const std::vector<float> words = long_words();
    // Run with one and with two threads, so the change is caught whichever way the chunks are
    // read.
    for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        ScratchDir dir;
        dir.write_words("in.fft", words);
        dir.write_bytes("out.fft", "old");
        Rewriter rewriter{dir.path("in.fft"), words.size()};
        rodalume_callbacks callbacks{};
        callbacks.event = [](void* context, const rodalume_event* event) {
            const auto& rewriter = *static_cast<Rewriter*>(context);
            // Rewriting the last term just as pass 1 starts means that pass and the following one
            // both read the new value.
            if (event->kind == RODALUME_EVENT_PASS_STARTED && event->pass == 1) {
                Rewriter::rewrite(rewriter.path, rewriter.words - 2);
            }
            // The second rewrite comes after all reading is done, so only a check made just before
            // the output is committed can see it.
            if (event->kind == RODALUME_EVENT_PASSES_DONE) Rewriter::rewrite(rewriter.path, 2);
        };
        callbacks.context = &rewriter;
        rodalume_options options = defaults();
        options.threads = threads;
        EXPECT_EQ(rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("out.fft").c_str(), &options, &callbacks,
                                       nullptr),
                  RODALUME_ERROR_INPUT);
        // The error is reported as an input failure naming the input path, and out.fft still holds
        // "old".
        EXPECT_EQ(rodalume_last_error(), dir.path("in.fft") + ": the file changed while it was being read");
        EXPECT_EQ(dir.read_bytes("out.fft"), "old");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
    }
}

// Kernels older than unnamed files refuse them with EINVAL, filesystems
// without them with EOPNOTSUPP: either way the output and the copy of a
// stream both take hidden names instead, and the run completes.
TEST(FileRun, WhereUnnamedFilesAreRefusedByEitherErrorNamedOnesServe) {
    const std::vector<float> words = long_words();
    rodalume_options options = defaults();
    rodalume_summary summary;
    const std::vector<float> reciprocal = in_memory(words, options, summary);
    // Each of the two errors is tried in a fresh scratch directory, and a FIFO as input makes the
    // run copy a stream.
    for (const unsigned error : {EOPNOTSUPP, EINVAL}) {
        SCOPED_TRACE(error == EINVAL ? "EINVAL" : "EOPNOTSUPP");
        ScratchDir dir;
        ASSERT_EQ(mkfifo(dir.path("in.fifo").c_str(), 0600), 0);
        dir.write_bytes("out.fft", "old");
        // Opening the FIFO for writing blocks until the run opens it for reading, so the feeder
        // must run in its own thread.
        std::thread feeder([&] { dir.write_words("in.fifo", words); });
        // The refusal is installed in the same new thread that performs the run, and that thread
        // is joined before the feeder.
        std::thread([&] {
            rodalume_test::refuse_unnamed_files_with(error);
            EXPECT_EQ(rodalume_invert_file(dir.path("in.fifo").c_str(), dir.path("out.fft").c_str(), &options, nullptr,
                                           nullptr),
                      RODALUME_OK)
                << rodalume_last_error();
        }).join();
        feeder.join();
        EXPECT_EQ(rodalume_test::first_difference(reciprocal, dir.read_words("out.fft")), "");
        // Only the FIFO and the output remain, so no hidden-name file outlives the run.
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fifo", "out.fft"}));
    }
}

TEST(WriteWords, ReplacesOnlyWhenWrittenAndRefusesTheUnwritable) {
    ScratchDir dir;
    // A NaN carrying a payload and an infinity check that words are written bit for bit, with no
    // filtering of non-finite values.
    const std::vector<float> words = {1.5f, -2.0f, std::nanf("7"), inf};
    ASSERT_EQ(rodalume_write_words(dir.path("w.fft").c_str(), words.data(), words.size(), RODALUME_BYTE_ORDER_NATIVE,
                                   nullptr),
              RODALUME_OK);
    EXPECT_EQ(dir.read_bytes("w.fft"), rodalume_test::words_to_bytes(words));
    // A missing parent directory gives an output error with the system's message and creates
    // nothing.
    EXPECT_EQ(rodalume_write_words(dir.path("none/w.fft").c_str(), words.data(), words.size(),
                                   RODALUME_BYTE_ORDER_NATIVE, nullptr),
              RODALUME_ERROR_OUTPUT);
    EXPECT_EQ(rodalume_last_error(), dir.path("none/w.fft") + ": cannot write the output: No such file or directory");
    // "-" is refused even for a plain write, just as in the file run.
    EXPECT_EQ(rodalume_write_words("-", words.data(), words.size(), RODALUME_BYTE_ORDER_NATIVE, nullptr),
              RODALUME_ERROR_REFUSED);
    EXPECT_EQ(rodalume_write_words(nullptr, words.data(), words.size(), RODALUME_BYTE_ORDER_NATIVE, nullptr),
              RODALUME_ERROR_NULL);
    // 3 is cast into the enum type to pass a byte order outside the accepted values, which is
    // rejected as an options error.
    EXPECT_EQ(rodalume_write_words(dir.path("w.fft").c_str(), words.data(), words.size(),
                                   static_cast<rodalume_byte_order>(3), nullptr),
              RODALUME_ERROR_OPTIONS);
    // After all the failed calls, w.fft is still the only entry in the directory.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"w.fft"});
}

}  // namespace
