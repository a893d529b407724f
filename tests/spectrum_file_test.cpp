// Reading and writing spectrum files: counting whole words, loading ranges,
// and refusing to invent words for a file that shrank.
#include "files/spectrum_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rodalume {
namespace {

// Each test gets a fresh directory from mkdtemp, so no test sees another's files, and TearDown
// removes the directory.
class SpectrumFileTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rodalume-file-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Removes the directory and everything in it through the shell, with the path in single
    // quotes.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Writes the raw bytes into the test directory, replacing any earlier file of that name, and
    // returns the path.
    std::string write_bytes(const std::string& name, const std::vector<unsigned char>& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Stores the floats in their in-memory byte form, word_bytes to a word, with no conversion.
    std::string write_words(const std::string& name, const std::vector<float>& words) {
        std::vector<unsigned char> bytes(words.size() * word_bytes);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return write_bytes(name, bytes);
    }

    std::string dir_;
};

TEST_F(SpectrumFileTest, CountsWholeWordsOnly) {
    struct Case {
        std::size_t bytes;
        std::uint64_t words;
        unsigned trailing;
    };
    // A word is four bytes here: 10 bytes give 2 words and 2 trailing bytes, and 4099 give 1024
    // words and 3 trailing. A file shorter than one word holds no word.
    for (const Case& c : {Case{0, 0, 0}, Case{3, 0, 3}, Case{8, 2, 0}, Case{10, 2, 2}, Case{4099, 1024, 3}}) {
        const std::string path = write_bytes("in.fft", std::vector<unsigned char>(c.bytes, 0x41));
        SpectrumInput input;
        // count_fft and the calls below return a failure that is empty on success, hence
        // ASSERT_FALSE.
        ASSERT_FALSE(count_fft(path, input));
        EXPECT_EQ(input.words, c.words) << c.bytes << " bytes";
        EXPECT_EQ(input.trailing_bytes, c.trailing) << c.bytes << " bytes";
    }
}

TEST_F(SpectrumFileTest, LoadsAnyRangeByteForByte) {
    // Patterns that a float conversion would disturb: signalling NaN, -0, subnormal.
    const std::vector<std::uint32_t> patterns = {0x7fa00001, 0x80000000, 0x00000001, 0x3f800000, 0xdeadbeef};
    std::vector<float> words(patterns.size());
    std::memcpy(words.data(), patterns.data(), patterns.size() * word_bytes);
    SpectrumInput input;
    ASSERT_FALSE(count_fft(write_words("in.fft", words), input));
    // The words are loaded as integers so the comparison is bitwise, since a NaN never equals
    // itself as a float.
    std::vector<std::uint32_t> loaded(3);
    // This loads three words starting at word 1, so the expected result is patterns 1 to 3, with
    // the first and last left out.
    ASSERT_FALSE(load_fft(input, 1, 3, reinterpret_cast<float*>(loaded.data())));
    EXPECT_EQ(loaded, std::vector<std::uint32_t>(patterns.begin() + 1, patterns.begin() + 4));
}

TEST_F(SpectrumFileTest, ShrunkFileIsAFailureNotMissingWords) {
    struct Shrink {
        const char* what;
        std::size_t words;      // the file's length, counted
        std::size_t new_words;  // after the truncation
    };
    const Shrink shrinks[] = {
        {"by a few words", 8, 5},
        {"to nothing", 4096, 0},
    };
    for (const Shrink& shrink : shrinks) {
        SCOPED_TRACE(shrink.what);
        const std::string path = write_words("in.fft", std::vector<float>(shrink.words, 1.0f));
        SpectrumInput input;
        ASSERT_FALSE(count_fft(path, input));
        // The file is cut after counting, so the load asks for more words than remain and must
        // fail rather than supply the missing ones.
        ASSERT_EQ(truncate(path.c_str(), shrink.new_words * word_bytes), 0);
        std::vector<float> words(shrink.words);
        const MaybeFailure failure = load_fft(input, 0, shrink.words, words.data());
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->path, path);
        EXPECT_EQ(failure->cause, "the file shrank while it was being read");
    }
}

// The check before the commit fails an input written, grown, shrunk or
// given another status since it was opened, even within the clock's tick of
// its last change before the opening: its change time moved.
TEST_F(SpectrumFileTest, AnyChangeSinceOpeningIsNoticedAtTheEnd) {
    struct Change {
        const char* what;
        std::vector<float> new_words;
        const char* cause;
    };
    const char* const changed = "the file changed while it was being read";
    const Change changes[] = {
        {"grown", {1, 2, 3, 4, 5, 6}, changed},
        {"written over, same size", {1, 2, 3, 5}, changed},
        {"permissions changed", {}, changed},
        {"shrunk", {1, 2}, "the file shrank while it was being read"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const std::string path = write_words("in.fft", {1, 2, 3, 4});
        SpectrumInput input;
        ASSERT_FALSE(count_fft(path, input));
        // Right after counting the check passes, which shows that the failures below come from the
        // change alone.
        EXPECT_FALSE(check_input_unchanged(input));
        // An empty word list means only the mode changes, while size and contents stay as they
        // were.
        if (change.new_words.empty()) {
            ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        } else {
            const int fd = open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            const auto length = static_cast<ssize_t>(change.new_words.size() * word_bytes);
            // pwrite at offset 0 followed by ftruncate leaves exactly the new words in the file,
            // whether that is longer than, as long as or shorter than the four written before.
            ASSERT_EQ(pwrite(fd, change.new_words.data(), length, 0), length);
            ASSERT_EQ(ftruncate(fd, length), 0);
            close(fd);
        }
        const MaybeFailure failure = check_input_unchanged(input);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->path, path);
        EXPECT_EQ(failure->cause, change.cause);
    }
}

// The count is taken once, so rewriting the file with six words afterwards leaves input.words at
// 4.
TEST_F(SpectrumFileTest, GrownFileGivesOnlyTheCountedWords) {
    const std::string path = write_words("in.fft", {1, 2, 3, 4});
    SpectrumInput input;
    ASSERT_FALSE(count_fft(path, input));
    write_words("in.fft", {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(input.words, 4u);
}

// A pipe is copied to a file with no name, which both passes then read.
TEST_F(SpectrumFileTest, PipeIsReadOnceAndCopied) {
    const std::string fifo = dir_ + "/in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The child writes four words into the FIFO and exits. Its open blocks until count_fft opens
    // the reading end, and its exit closes the pipe, which ends the read.
    const pid_t writer = fork();
    if (writer == 0) {
        const int fd = open(fifo.c_str(), O_WRONLY);
        const float words[] = {1, 2, 3, 4};
        const ssize_t ignored = write(fd, words, sizeof words);
        (void)ignored;
        _exit(0);
    }
    SpectrumInput input;
    ASSERT_FALSE(count_fft(fifo, input));
    // The writer is reaped only after counting, because the count needs the writer to finish
    // first.
    waitpid(writer, nullptr, 0);
    ASSERT_EQ(input.words, 4u);
    EXPECT_TRUE(input.spooled);
    std::vector<float> loaded(4);
    ASSERT_FALSE(load_fft(input, 0, 4, loaded.data()));
    // A pipe can be read only once, so a second load with the same result shows the words come
    // from the copy.
    ASSERT_FALSE(load_fft(input, 0, 4, loaded.data()));  // and again, for the second pass
    EXPECT_EQ(loaded, (std::vector<float>{1, 2, 3, 4}));
}

// Files in /proc report a size of 0, files in /sys one of a page, whatever
// they hold: both are read to their end.
TEST_F(SpectrumFileTest, FilesWithoutATrueSizeAreReadToTheirEnd) {
    // ifstream reads each file to its end, and the count must match that length rather than the
    // size the file system reports.
    for (const char* path : {"/proc/self/cmdline", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        SCOPED_TRACE(path);
        std::ifstream file(path, std::ios::binary);
        if (!file) continue;  // not every system has every such file
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        SpectrumInput input;
        ASSERT_FALSE(count_fft(path, input));
        EXPECT_EQ(input.words, content.size() / word_bytes);
        EXPECT_EQ(input.trailing_bytes, content.size() % word_bytes);
    }
}

TEST_F(SpectrumFileTest, DirectoryIsRefused) {
    SpectrumInput input;
    // Counting a directory fails, and the cause carries the strerror text for EISDIR.
    const MaybeFailure failure = count_fft(dir_, input);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause, std::string("cannot read the input: ") + std::strerror(EISDIR));
}

TEST_F(SpectrumFileTest, SaveWritesAtTheWordOffset) {
    OutputFile output;
    const std::string path = dir_ + "/out.fft";
    ASSERT_FALSE(create_output(path, output));
    const float second[] = {3, 4};
    const float first[] = {1, 2};
    // The second half is saved first. Offsets count words, so offset 2 places 3 and 4 after the
    // first two words whatever the order of the saves.
    ASSERT_FALSE(save_fft(output, 2, 2, second));
    ASSERT_FALSE(save_fft(output, 0, 2, first));
    // The output is committed before it is read back through count_fft and load_fft.
    ASSERT_FALSE(commit_output(output));
    SpectrumInput input;
    ASSERT_FALSE(count_fft(path, input));
    std::vector<float> loaded(4);
    ASSERT_FALSE(load_fft(input, 0, 4, loaded.data()));
    EXPECT_EQ(loaded, (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(SpectrumFileTest, FullDeviceIsAFailure) {
    OutputFile output;
    // Opening /dev/full succeeds; only the write fails, with the text for ENOSPC in the cause.
    ASSERT_FALSE(create_output("/dev/full", output));
    const float words[] = {1, 2};
    const MaybeFailure failure = save_fft(output, 0, 2, words);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause, std::string("cannot write the output: ") + std::strerror(ENOSPC));
}

}  // namespace
}  // namespace rodalume
