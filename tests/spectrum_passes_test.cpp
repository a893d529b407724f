// The streaming passes: the same words and peak whatever the kernel and the
// thread count, across chunk boundaries, and to outputs that must be written
// in order.
#include "runs/spectrum_passes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "arithmetic/chunk_fingerprint.h"
#include "independent_reciprocal.h"

namespace rodalume {
namespace {

std::vector<std::uint32_t> bit_patterns(const std::vector<float>& words) {
    std::vector<std::uint32_t> patterns(words.size());
    std::memcpy(patterns.data(), words.data(), words.size() * sizeof(float));
    return patterns;
}

// Counts the kernel's calls, so a test can tell the forced kernel really ran.
std::atomic<int> counted_calls{0};
float float_with_low_bit_flipped(float word) {
    std::uint32_t bits;
    std::memcpy(&bits, &word, sizeof bits);
    bits ^= 1;
    std::memcpy(&word, &bits, sizeof bits);
    return word;
}

void counted_scan(const float* terms, std::size_t n, TermsScan& scan, ChunkFingerprint* fingerprint) {
    ++counted_calls;
    scalar_kernel.scan_terms(terms, n, scan, fingerprint);
}
std::uint64_t counted_reciprocal(const float* in, float* out, std::size_t n, float final_factor,
                                 const WaterLevel& water, const WhileLoading& also) {
    ++counted_calls;
    return scalar_kernel.reciprocal(in, out, n, final_factor, water, also);
}
const Kernel counting_kernel = {"counting", [] { return true; }, counted_scan, counted_reciprocal,
                                scalar_kernel.count_raised_terms};

// A kernel that cancels the run from within its first chunk, as a caller's
// progress callback would while the chunk is computed.
std::atomic<bool> cancel_flag{false};
void cancelling_scan(const float* terms, std::size_t n, TermsScan& scan, ChunkFingerprint* fingerprint) {
    cancel_flag = true;
    counted_scan(terms, n, scan, fingerprint);
}
std::uint64_t cancelling_reciprocal(const float* in, float* out, std::size_t n, float final_factor,
                                    const WaterLevel& water, const WhileLoading& also) {
    cancel_flag = true;
    return counted_reciprocal(in, out, n, final_factor, water, also);
}
const Kernel cancelling_kernel = {"cancelling", [] { return true; }, cancelling_scan, cancelling_reciprocal,
                                  scalar_kernel.count_raised_terms};

// The best kernel, but the first reciprocal it takes calls `edit_in_pass_two`
// (once): a writer at work while pass 2 runs, after its first chunk loaded.
std::function<void()> edit_in_pass_two;
std::uint64_t editing_reciprocal(const float* in, float* out, std::size_t n, float final_factor,
                                 const WaterLevel& water, const WhileLoading& also) {
    if (edit_in_pass_two) std::exchange(edit_in_pass_two, nullptr)();
    return best_kernel().reciprocal(in, out, n, final_factor, water, also);
}
const Kernel editing_kernel = {"editing", [] { return true; },
                               [](const float* terms, std::size_t n, TermsScan& scan, ChunkFingerprint* fingerprint) {
                                   best_kernel().scan_terms(terms, n, scan, fingerprint);
                               },
                               editing_reciprocal,
                               [](const float* terms, std::size_t n, const WaterLevel& water) {
                                   return best_kernel().count_raised_terms(terms, n, water);
                               }};

// Changes of the words that a plain sum and a weighted sum of their bits,
// lane by lane modulo 2^32, let through, as the check before the keyed one
// did: each changes bits whose differences cancel in both sums.
using Edit = void (*)(std::vector<float>& words);

// Two words 32 apart negated, words 16 and 48.
void negate_two_words_32_apart(std::vector<float>& words) {
    const std::size_t first = 16;
    words[first] = -words[first];
    words[first + 32] = -words[first + 32];
}

// Every term k multiplied by (-1)^k, the first pair as term 0: the signal
// shifted by half its length (but for the last real word).
void shift_by_half(std::vector<float>& words) {
    for (std::size_t k = 1; k < words.size() / 2; k += 2) {
        words[2 * k] = -words[2 * k];
        words[2 * k + 1] = -words[2 * k + 1];
    }
}

// The smallest term divided by 4, the terms 16 words either side doubled.
void quarter_the_smallest_term(std::vector<float>& words) {
    std::size_t smallest = 0;
    double least = INFINITY;
    for (std::size_t word = 18; word + 17 < words.size(); word += 2) {
        const double magnitude = std::hypot(double{words[word]}, double{words[word + 1]});
        if (magnitude < least) {
            least = magnitude;
            smallest = word;
        }
    }
    for (std::size_t part : {smallest, smallest + 1}) {
        words[part] /= 4;
        words[part - 16] *= 2;
        words[part + 16] *= 2;
    }
}

struct NamedEdit {
    const char* what;
    Edit edit;
};
const NamedEdit edits_that_cancel[] = {
    {"two words 32 apart negated", negate_two_words_32_apart},
    {"shifted by half its length", shift_by_half},
    {"smallest term quartered, its neighbours 16 words away doubled", quarter_the_smallest_term},
};

void write_words(const std::string& path, const std::vector<float>& words) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
}

class SpectrumPassesTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rodalume-passes-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Several chunks and a short last one, with a NaN and a zero term in
        // the middle that must neither become the peak nor stop the run.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> value(-3.0f, 3.0f);
        words_.resize(3 * chunk_words + 1234);
        for (float& word : words_) word = value(random);
        words_[chunk_words + 7] = std::nanf("");
        words_[2 * chunk_words + 2] = 0.0f;
        words_[2 * chunk_words + 3] = 0.0f;
        input_path_ = dir_ + "/in.fft";
        std::ofstream(input_path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(words_.data()), static_cast<std::streamsize>(words_.size() * 4));
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // The whole spectrum through both passes, with the water level that many
    // decibels down when asked for; the output words.
    std::vector<float> run(const PassSettings& settings, const std::string& output_path, float& peakout,
                           float& final_factor, std::optional<double> water_level_db = std::nullopt,
                           WrittenSpectrum* counts = nullptr) {
        SpectrumInput input;
        EXPECT_FALSE(count_fft(input_path_, input));
        SpectrumScan scan;
        PassRecord record;
        EXPECT_FALSE(scan_spectrum(input, settings, scan, record));
        WaterLevel water;
        if (water_level_db) water = water_level_for(*water_level_db, scan.first_word, scan.second_word, scan.terms);
        peakout = spectrum_peak(scan.first_word, scan.terms, water);
        final_factor = final_factor_for(1.0f, peakout);
        OutputFile output;
        EXPECT_FALSE(create_output(output_path, output));
        WrittenSpectrum written;
        EXPECT_FALSE(write_reciprocal(input, output, final_factor, water, settings, record, written));
        EXPECT_FALSE(commit_output(output));
        // The NaN term, and the zero term unless the level raised it.
        EXPECT_EQ(written.nonfinite_terms, water_level_db ? 2u : 4u);
        if (counts) *counts = written;
        return read_words(output_path);
    }

    std::vector<float> read_words(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<float> words(words_.size());
        in.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
        EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(words.size() * 4));
        return words;
    }

    std::string dir_, input_path_;
    std::vector<float> words_;
};

TEST_F(SpectrumPassesTest, SameWordsForEveryKernelAndThreadCount) {
    float reference_peak;
    float reference_factor;
    const auto reference =
        bit_patterns(run({&scalar_kernel, 1}, dir_ + "/reference.fft", reference_peak, reference_factor));
    EXPECT_TRUE(std::isinf(reference_peak));
    for (const Kernel* kernel : supported_kernels()) {
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            float peak;
            float final_factor;
            const auto words = bit_patterns(run({kernel, threads}, dir_ + "/out.fft", peak, final_factor));
            EXPECT_EQ(peak, reference_peak) << kernel->name << ", " << threads << " threads";
            EXPECT_EQ(final_factor, reference_factor);
            EXPECT_TRUE(words == reference) << kernel->name << ", " << threads << " threads";
        }
    }
}

// The level comes from the whole spectrum's largest magnitude, and each
// chunk counts the terms it raises.
TEST_F(SpectrumPassesTest, WaterLevelGivesTheSameWordsAndCountsForEveryKernelAndThreadCount) {
    std::vector<float> expected(words_.size());
    const SpectrumReciprocal in_memory = reciprocal_spectrum(words_.data(), expected.data(), words_.size(), 1.0f, 20.0);
    const std::uint64_t raised_terms = count_raised_terms(words_.data() + 2, (words_.size() - 2) / 2, in_memory.water);
    ASSERT_GT(raised_terms, 1000u);  // the zero term and many small ones, in every chunk
    for (const Kernel* kernel : supported_kernels()) {
        for (unsigned threads : {1u, 3u}) {
            float peak;
            float final_factor;
            WrittenSpectrum written;
            const auto words =
                bit_patterns(run({kernel, threads}, dir_ + "/out.fft", peak, final_factor, 20.0, &written));
            EXPECT_EQ(peak, in_memory.peakout) << kernel->name << ", " << threads << " threads";
            EXPECT_EQ(final_factor, in_memory.final_factor);
            EXPECT_TRUE(words == bit_patterns(expected)) << kernel->name << ", " << threads << " threads";
            EXPECT_EQ(written.raised_terms, raised_terms);
            EXPECT_EQ(written.raised_real_words,
                      raises_real(words_[0], in_memory.water) + raises_real(words_[1], in_memory.water));
        }
    }
}

TEST_F(SpectrumPassesTest, ForcedKernelIsTheOneThatRuns) {
    counted_calls = 0;
    float peak;
    float final_factor;
    run({&counting_kernel, 2}, dir_ + "/out.fft", peak, final_factor);
    EXPECT_EQ(counted_calls, 8);  // each pass, once for each of the 4 chunks
}

TEST_F(SpectrumPassesTest, OutputThatCannotSeekGetsChunksInOrder) {
    float peak;
    float final_factor;
    const auto expected = bit_patterns(run({&scalar_kernel, 1}, dir_ + "/reference.fft", peak, final_factor));

    const std::string fifo = dir_ + "/out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        // Copies the pipe into a file, as `cat fifo > file` would.
        std::ifstream in(fifo, std::ios::binary);
        std::ofstream(dir_ + "/from-pipe.fft", std::ios::binary) << in.rdbuf();
        _exit(0);
    }
    SpectrumInput input;
    ASSERT_FALSE(count_fft(input_path_, input));
    OutputFile output;
    ASSERT_FALSE(create_output(fifo, output));
    ASSERT_FALSE(reserve_output_space(output, input.words * word_bytes));
    ASSERT_TRUE(output.written_directly());
    SpectrumScan scan;
    PassRecord record;
    ASSERT_FALSE(scan_spectrum(input, {&best_kernel(), 4}, scan, record));
    WrittenSpectrum written;
    ASSERT_FALSE(write_reciprocal(input, output, final_factor, WaterLevel{}, {&best_kernel(), 4}, record, written));
    ASSERT_FALSE(commit_output(output));
    int status;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(bit_patterns(read_words(dir_ + "/from-pipe.fft")) == expected);
}

// Pass 2 loads each chunk again: one that differs from what pass 1 loaded,
// by any change of its words (its size and times aside), fails the pass.
TEST_F(SpectrumPassesTest, ChunkChangedBetweenThePassesFailsPassTwo) {
    struct Change {
        const char* what;
        std::size_t word;
        std::vector<float> words;
    };
    const Change changes[] = {
        {"the first real word", 0, {words_[0] * 2}},
        {"one bit of a term in the last, partial chunk",
         3 * chunk_words + 1000,
         {float_with_low_bit_flipped(words_[3 * chunk_words + 1000])}},
        {"two words of a chunk exchanged", chunk_words + 100, {words_[chunk_words + 101], words_[chunk_words + 100]}},
        // After the first pair, a chunk's last terms are too few for a
        // vector kernel's step: the reference's loop takes them.
        {"the last word of the first chunk", chunk_words - 1, {words_[chunk_words - 1] + 1}},
        {"the last word", words_.size() - 1, {words_.back() + 1}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        for (const auto& [kernel, swapped] :
             {std::pair{&best_kernel(), false}, std::pair{&best_kernel(), true}, std::pair{&scalar_kernel, false}}) {
            SCOPED_TRACE(kernel->name);
            const PassSettings settings{kernel, 2, swapped};
            SpectrumInput input;
            ASSERT_FALSE(count_fft(input_path_, input));
            SpectrumScan scan;
            PassRecord record;
            ASSERT_FALSE(scan_spectrum(input, settings, scan, record));
            const int fd = open(input_path_.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            const auto bytes = static_cast<ssize_t>(change.words.size() * word_bytes);
            ASSERT_EQ(pwrite(fd, change.words.data(), bytes, static_cast<off_t>(change.word * word_bytes)), bytes);
            OutputFile output;
            ASSERT_FALSE(create_output(dir_ + "/out.fft", output));
            WrittenSpectrum written;
            const MaybeFailure failure = write_reciprocal(input, output, 1.0f, WaterLevel{}, settings, record, written);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->cause, "the file changed while it was being read");
            // Put back for the next case.
            ASSERT_EQ(pwrite(fd, words_.data() + change.word, bytes, static_cast<off_t>(change.word * word_bytes)),
                      bytes);
            close(fd);
        }
    }
}

// Unscaled without a water level, one pass writes what the two passes write
// with the factor 1, and scans what pass 1 scans, for the peak at the end.
TEST_F(SpectrumPassesTest, OnePassGivesTheTwoPassesWordsScanAndCounts) {
    SpectrumInput input;
    ASSERT_FALSE(count_fft(input_path_, input));
    SpectrumScan two_pass_scan;
    PassRecord two_pass_record;
    ASSERT_FALSE(scan_spectrum(input, {&scalar_kernel, 1}, two_pass_scan, two_pass_record));
    OutputFile reference;
    ASSERT_FALSE(create_output(dir_ + "/reference.fft", reference));
    WrittenSpectrum two_pass_written;
    ASSERT_FALSE(
        write_reciprocal(input, reference, 1.0f, WaterLevel{}, {&scalar_kernel, 1}, two_pass_record, two_pass_written));
    ASSERT_FALSE(commit_output(reference));
    const auto expected = bit_patterns(read_words(dir_ + "/reference.fft"));
    const SpectrumReciprocal expected_plan = plan_reciprocal(two_pass_scan, PlanRequest{1.0f, true, std::nullopt});

    for (const Kernel* kernel : supported_kernels()) {
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::string(kernel->name) + ", " + std::to_string(threads) + " threads");
            OutputFile output;
            ASSERT_FALSE(create_output(dir_ + "/out.fft", output));
            SpectrumScan scan;
            PassRecord record;
            WrittenSpectrum written;
            ASSERT_FALSE(write_reciprocal_in_one_pass(input, output, {kernel, threads}, scan, record, written));
            ASSERT_FALSE(commit_output(output));
            EXPECT_TRUE(bit_patterns(read_words(dir_ + "/out.fft")) == expected);
            const SpectrumReciprocal plan = plan_reciprocal(scan, PlanRequest{1.0f, true, std::nullopt});
            EXPECT_EQ(plan.peakout, expected_plan.peakout);
            EXPECT_EQ(plan.final_factor, 1.0f);
            EXPECT_EQ(written.nonfinite_terms, two_pass_written.nonfinite_terms);
            EXPECT_EQ(written.nonfinite_first_pair, two_pass_written.nonfinite_first_pair);
            EXPECT_TRUE(covers_whole_spectrum(scan.covered));
            EXPECT_TRUE(covers_whole_spectrum(written.covered));
        }
    }
}

// One pass reads each chunk once: a file cut short while it runs fails it.
TEST_F(SpectrumPassesTest, OnePassFailsOnAFileCutShort) {
    SpectrumInput input;
    ASSERT_FALSE(count_fft(input_path_, input));
    ASSERT_EQ(truncate(input_path_.c_str(), static_cast<off_t>(2 * chunk_words * word_bytes)), 0);
    OutputFile output;
    ASSERT_FALSE(create_output(dir_ + "/out.fft", output));
    SpectrumScan scan;
    PassRecord record;
    WrittenSpectrum written;
    const MaybeFailure failure =
        write_reciprocal_in_one_pass(input, output, {&best_kernel(), 2}, scan, record, written);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->path, input_path_);
    EXPECT_EQ(failure->cause, "the file shrank while it was being read");
    abandon_output(output);
}

TEST_F(SpectrumPassesTest, OtherByteOrderGivesTheSameWordsSwapped) {
    float native_peak;
    float native_norm;
    std::vector<float> expected = run({&scalar_kernel, 1}, dir_ + "/native.fft", native_peak, native_norm);
    swap_word_bytes(expected.data(), expected.size());

    std::vector<float> swapped = words_;
    swap_word_bytes(swapped.data(), swapped.size());
    std::ofstream(input_path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(swapped.data()), static_cast<std::streamsize>(swapped.size() * 4));
    float peak;
    float final_factor;
    const auto words = run({&best_kernel(), 2, true}, dir_ + "/swapped.fft", peak, final_factor);
    EXPECT_EQ(peak, native_peak);
    EXPECT_TRUE(bit_patterns(words) == bit_patterns(expected));
}

// Cancelled from within the first chunk, each pass starts no other chunk and
// fails as cancelled, naming the input (or nothing, in memory); cancelled
// before it starts, it starts none.
TEST_F(SpectrumPassesTest, CancelledPassStartsNoFurtherChunk) {
    SpectrumInput input;
    ASSERT_FALSE(count_fft(input_path_, input));
    std::vector<float> out(words_.size());
    const SpectrumReciprocal plan{0.0f, 1.0f, WaterLevel{}};
    struct Pass {
        const char* what;
        std::string path;
        std::function<MaybeFailure(const PassSettings&)> run;
    };
    const auto to_output = [&](const std::function<MaybeFailure(const OutputFile&)>& write) {
        OutputFile output;
        EXPECT_FALSE(create_output(dir_ + "/out.fft", output));
        const MaybeFailure failure = write(output);
        abandon_output(output);
        return failure;
    };
    const Pass passes[] = {
        {"scan", input_path_,
         [&](const PassSettings& settings) {
             SpectrumScan scan;
             PassRecord record;
             return scan_spectrum(input, settings, scan, record);
         }},
        {"write", input_path_,
         [&](const PassSettings& settings) {
             // The fingerprints of an unchanged file, taken without cancelling.
             SpectrumScan scan;
             PassRecord record;
             EXPECT_FALSE(scan_spectrum(input, {&scalar_kernel, 1}, scan, record));
             return to_output([&](const OutputFile& output) {
                 WrittenSpectrum written;
                 return write_reciprocal(input, output, 1.0f, WaterLevel{}, settings, record, written);
             });
         }},
        {"one pass", input_path_,
         [&](const PassSettings& settings) {
             return to_output([&](const OutputFile& output) {
                 SpectrumScan scan;
                 PassRecord record;
                 WrittenSpectrum written;
                 return write_reciprocal_in_one_pass(input, output, settings, scan, record, written);
             });
         }},
        {"scan in memory", "",
         [&](const PassSettings& settings) {
             SpectrumScan scan;
             return scan_memory(words_.data(), words_.size(), settings, scan);
         }},
        {"write in memory", "",
         [&](const PassSettings& settings) {
             WrittenSpectrum written;
             return write_reciprocal_in_memory(words_.data(), out.data(), words_.size(), plan, settings, written);
         }},
    };
    for (const Pass& pass : passes) {
        for (const bool before_start : {false, true}) {
            SCOPED_TRACE(std::string(pass.what) + (before_start ? ", cancelled before it starts" : ""));
            std::atomic<std::uint64_t> words_done{0};
            PassSettings settings{&cancelling_kernel, 1};
            settings.words_done = &words_done;
            settings.cancelled = &cancel_flag;
            cancel_flag = before_start;
            counted_calls = 0;
            const MaybeFailure failure = pass.run(settings);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind, FailureKind::cancelled);
            EXPECT_EQ(failure->path, pass.path);
            EXPECT_EQ(failure->cause, "cancelled");
            EXPECT_EQ(counted_calls, before_start ? 0 : 1);
            EXPECT_EQ(words_done, before_start ? 0 : chunk_words);
        }
    }
    cancel_flag = false;
}

// Each run draws its own key: two runs over the same words take other
// fingerprints (all but always: two keys give one fingerprint by chance alone).
TEST_F(SpectrumPassesTest, KeyIsDrawnAfreshForEveryRun) {
    SpectrumInput input;
    ASSERT_FALSE(count_fft(input_path_, input));
    PassRecord records[2];
    for (PassRecord& record : records) {
        SpectrumScan scan;
        ASSERT_FALSE(scan_spectrum(input, {&best_kernel(), 2}, scan, record));
    }
    ASSERT_EQ(records[0].chunk_fingerprints.size(), 4u);
    for (std::size_t chunk = 0; chunk < 4; ++chunk) {
        EXPECT_NE(records[0].chunk_fingerprints[chunk], records[1].chunk_fingerprints[chunk]) << chunk;
    }
}

// Edits made between the passes fail pass 2 however their bits cancel in
// sums: at sizes 0 and 2 modulo 64 (where a shift by half passed the sums),
// powers of two, one chunk and several. The key is drawn afresh for each
// run, so each row has a chance of at most 2^-32 + 2^-49.9 to pass.
TEST_F(SpectrumPassesTest, EditsBetweenThePassesFailPassTwo) {
    std::mt19937 random(23);
    std::normal_distribution<float> normal(0.0f, 10.0f);
    const std::size_t sizes[] = {64, 66, 1024, 4098, chunk_words, 2 * chunk_words, 3 * chunk_words + 2};
    for (const std::size_t size : sizes) {
        std::vector<float> words(size);
        for (float& word : words) word = normal(random);
        for (const NamedEdit& edit : edits_that_cancel) {
            SCOPED_TRACE(std::to_string(size) + " words, " + edit.what);
            write_words(input_path_, words);
            const PassSettings settings{&best_kernel(), 2};
            SpectrumInput input;
            ASSERT_FALSE(count_fft(input_path_, input));
            SpectrumScan scan;
            PassRecord record;
            ASSERT_FALSE(scan_spectrum(input, settings, scan, record));
            std::vector<float> edited = words;
            edit.edit(edited);
            ASSERT_FALSE(bit_patterns(edited) == bit_patterns(words));
            write_words(input_path_, edited);
            OutputFile output;
            ASSERT_FALSE(create_output(dir_ + "/out.fft", output));
            WrittenSpectrum written;
            const MaybeFailure failure = write_reciprocal(input, output, 1.0f, WaterLevel{}, settings, record, written);
            abandon_output(output);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind, FailureKind::input);
            EXPECT_EQ(failure->path, input_path_);
            EXPECT_EQ(failure->cause, "the file changed while it was being read");
        }
    }
}

// The input shifted by half while pass 2 runs, once its first chunk is
// loaded: that chunk loads as pass 1 loaded it, the later ones do not, and
// pass 2 fails rather than write a mix of the old words' and the new words'
// reciprocals. Whole chunks, whose sums the shift leaves as they were.
TEST_F(SpectrumPassesTest, EditDuringPassTwoFailsIt) {
    std::mt19937 random(29);
    std::normal_distribution<float> normal(0.0f, 10.0f);
    std::vector<float> words(3 * chunk_words);
    for (float& word : words) word = normal(random);
    write_words(input_path_, words);
    SpectrumInput input;
    ASSERT_FALSE(count_fft(input_path_, input));
    const PassSettings settings{&editing_kernel, 1};
    SpectrumScan scan;
    PassRecord record;
    ASSERT_FALSE(scan_spectrum(input, settings, scan, record));
    std::vector<float> edited = words;
    shift_by_half(edited);
    edit_in_pass_two = [&] { write_words(input_path_, edited); };
    OutputFile output;
    ASSERT_FALSE(create_output(dir_ + "/out.fft", output));
    WrittenSpectrum written;
    const MaybeFailure failure = write_reciprocal(input, output, 1.0f, WaterLevel{}, settings, record, written);
    abandon_output(output);
    EXPECT_FALSE(edit_in_pass_two) << "the edit was never made";
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause, "the file changed while it was being read");
}

// The run's key comes from /dev/urandom where getrandom is missing, refused
// or answers nothing (as under a seccomp filter), in a bounded number of
// calls; where neither gives it, the cause is the device's.
std::atomic<int> source_calls{0};

TEST(FingerprintKey, FallsBackToTheDeviceAndNeverSpins) {
    using Source = ssize_t (*)(void*, std::size_t, unsigned);
    const std::pair<const char*, Source> sources[] = {
        {"missing", [](void*, std::size_t, unsigned) -> ssize_t { return ++source_calls, errno = ENOSYS, -1; }},
        {"refused", [](void*, std::size_t, unsigned) -> ssize_t { return ++source_calls, errno = EPERM, -1; }},
        {"answers 0", [](void*, std::size_t, unsigned) -> ssize_t { return ++source_calls, 0; }},
        {"always interrupted",
         [](void*, std::size_t, unsigned) -> ssize_t { return ++source_calls, errno = EINTR, -1; }},
    };
    for (const auto& [what, getrandom] : sources) {
        SCOPED_TRACE(what);
        source_calls = 0;
        FingerprintKey key;
        ASSERT_EQ(draw_fingerprint_key(key, RandomSource{getrandom, "/dev/urandom"}), 0);
        EXPECT_LT(source_calls, 1000);
        EXPECT_NE(key.point, 0u);
        EXPECT_LT(key.point, fingerprint_prime);
        const std::vector<std::uint32_t> zeros(fingerprint_block_words, 0);
        EXPECT_NE(std::vector<std::uint32_t>(key.nh, key.nh + fingerprint_block_words), zeros);
        EXPECT_EQ(draw_fingerprint_key(key, RandomSource{getrandom, "/nonexistent/urandom"}), ENOENT);
    }
}

}  // namespace
}  // namespace rodalume
