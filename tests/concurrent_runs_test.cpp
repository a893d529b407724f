// File runs on many threads at once, as a program embedding the library
// makes them: the library keeps no state shared between runs, so eight
// threads each replacing their own output thirty times, half of them through
// named temporary files, all given one cleanup, each get the right words and
// leave nothing behind. CI runs this under ThreadSanitizer (RODALUME_TSAN),
// where any data race fails it.
#include "rodalume.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"
#include "unnamed_files_refused.h"

namespace {

using rodalume_test::ScratchDir;

constexpr int run_threads = 8;

// Two 1 MiB chunks and a bit: each run's passes share the chunks between two
// threads, whose finished chunks wait in the queue for the output.
std::vector<float> spectrum() {
    std::vector<float> words((std::size_t{1} << 19) + 6);
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = 0.5f + static_cast<float>(k % 61);
    return words;
}

// Starts `count` threads running `body(index)`: the first half as they are,
// the second half from a thread where unnamed files are refused, which they
// inherit, so that their temporary files have names.
void run_on_threads(int count, const std::function<void(int)>& body) {
    std::vector<std::thread> plain;
    for (int k = 0; k < count / 2; ++k) plain.emplace_back(body, k);
    std::thread named_parent([&] {
        rodalume_test::refuse_unnamed_files();
        std::vector<std::thread> named;
        for (int k = count / 2; k < count; ++k) named.emplace_back(body, k);
        for (std::thread& thread : named) thread.join();
    });
    for (std::thread& thread : plain) thread.join();
    named_parent.join();
}

class Failures {
public:
    void add(const std::string& failure) {
        const std::lock_guard<std::mutex> hold(lock_);
        list_.push_back(failure);
    }
    std::vector<std::string> list() const { return list_; }

private:
    std::mutex lock_;
    std::vector<std::string> list_;
};

rodalume_options two_threads() {
    rodalume_options options;
    rodalume_options_init(&options);
    options.threads = 2;
    return options;
}

// The bytes every file run of `words` must write: the run in memory's.
std::string inverted_bytes(const std::vector<float>& words, const rodalume_options& options) {
    std::vector<float> reciprocal(words.size());
    EXPECT_EQ(rodalume_invert(words.data(), reciprocal.data(), words.size(), &options, nullptr), RODALUME_OK);
    return rodalume_test::words_to_bytes(reciprocal);
}

rodalume_callbacks callbacks_with(rodalume_cleanup* cleanup) {
    rodalume_callbacks callbacks{};
    callbacks.progress = [](void*, int, uint64_t, uint64_t) { return 0; };
    callbacks.event = [](void*, const rodalume_event*) {};
    callbacks.cleanup = cleanup;
    return callbacks;
}

TEST(ConcurrentRuns, EightThreadsEachReplaceTheirOutputThirtyTimes) {
    ScratchDir dir;
    const std::vector<float> words = spectrum();
    dir.write_words("in.fft", words);
    const rodalume_options options = two_threads();
    const std::string expected = inverted_bytes(words, options);
    rodalume_cleanup* cleanup = rodalume_cleanup_create();
    ASSERT_NE(cleanup, nullptr);
    Failures failures;
    run_on_threads(run_threads, [&](int k) {
        const std::string output = "out" + std::to_string(k) + ".fft";
        const rodalume_callbacks callbacks = callbacks_with(cleanup);
        for (int run = 0; run < 30; ++run) {
            rodalume_summary summary;
            const rodalume_status status = rodalume_invert_file(dir.path("in.fft").c_str(), dir.path(output).c_str(),
                                                                &options, &callbacks, &summary);
            if (status != RODALUME_OK) {
                failures.add(output + ": " + rodalume_last_error());
            } else if (dir.read_bytes(output) != expected) {
                failures.add(output + ": the words differ");
            }
        }
    });
    EXPECT_EQ(failures.list(), std::vector<std::string>{});
    std::vector<std::string> left = {"in.fft"};
    for (int k = 0; k < run_threads; ++k) left.push_back("out" + std::to_string(k) + ".fft");
    EXPECT_EQ(dir.entries(), left);
    EXPECT_EQ(rodalume_cleanup_remove(cleanup), 0);
    rodalume_cleanup_free(cleanup);
}

// A handler's removal, from another thread while the runs go on: a run whose
// named temporary output it removes fails as the output, and whatever
// happens no temporary file is left and each output is whole.
TEST(ConcurrentRuns, RemovalWhileRunsGoOnLeavesNothingAndNoOutputHalfWritten) {
    ScratchDir dir;
    const std::vector<float> words = spectrum();
    dir.write_words("in.fft", words);
    const rodalume_options options = two_threads();
    const std::string expected = inverted_bytes(words, options);
    rodalume_cleanup* cleanup = rodalume_cleanup_create();
    ASSERT_NE(cleanup, nullptr);
    std::atomic<bool> running{true};
    std::thread remover([&] {
        while (running) {
            rodalume_cleanup_remove(cleanup);
            std::this_thread::yield();
        }
    });
    Failures failures;
    run_on_threads(run_threads, [&](int k) {
        const std::string output = "out" + std::to_string(k) + ".fft";
        const rodalume_callbacks callbacks = callbacks_with(cleanup);
        for (int run = 0; run < 10; ++run) {
            const rodalume_status status = rodalume_invert_file(dir.path("in.fft").c_str(), dir.path(output).c_str(),
                                                                &options, &callbacks, nullptr);
            if (status != RODALUME_OK && status != RODALUME_ERROR_OUTPUT) {
                failures.add(output + ": " + rodalume_last_error());
            }
        }
    });
    running = false;
    remover.join();
    EXPECT_EQ(failures.list(), std::vector<std::string>{});
    for (const std::string& name : dir.entries()) {
        EXPECT_NE(name[0], '.') << "a temporary file was left: " << name;
        if (name != "in.fft") {
            EXPECT_TRUE(dir.read_bytes(name) == expected) << name << " is not whole";
        }
    }
    rodalume_cleanup_free(cleanup);
}

}  // namespace
