// The callbacks of the C interface's runs: the events of a file run in the
// order the tool prints by, callbacks that never overlap, cancellation from
// progress (nothing replaced, nothing left), the input that shrinks at each
// step failing as the input, and the cleanup a signal handler calls.
#include "rodalume.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"
#include "unnamed_files_refused.h"

namespace {

using rodalume_test::ScratchDir;

const std::string old_output = "an earlier output\n";

// Three chunks and a bit, so that the passes report along the way.
std::vector<float> long_words() {
    std::vector<float> words(3 * (std::size_t{1} << 18) + 6);
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = 1.0f + static_cast<float>(k % 89) / 4.0f;
    return words;
}

rodalume_options with_threads(unsigned threads, bool unscaled = false) {
    rodalume_options options;
    rodalume_options_init(&options);
    options.threads = threads;
    options.unscaled = unscaled;
    return options;
}

// Runs `body` on a thread of its own where unnamed files are refused, so that
// every temporary file the library makes from it has a name.
void where_unnamed_files_are_refused(const std::function<void()>& body) {
    std::thread([&] {
        rodalume_test::refuse_unnamed_files();
        body();
    }).join();
}

struct Recorder {
    std::vector<rodalume_event> events;
    std::vector<std::string> warnings;  // of the input-counted event
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::function<void(const rodalume_event&)> on_event;
    int progress_calls = 0;
    int stop_at_progress_call = 0;  // 0: never stop

    void enter() {
        if (inside.fetch_add(1) != 0) overlapped = true;
    }
    void leave() { inside.fetch_sub(1); }

    rodalume_callbacks callbacks(rodalume_cleanup* cleanup = nullptr) {
        rodalume_callbacks callbacks{};
        callbacks.progress = [](void* context, int, uint64_t, uint64_t) {
            auto& self = *static_cast<Recorder*>(context);
            self.enter();
            const bool stop = ++self.progress_calls == self.stop_at_progress_call;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            self.leave();
            return stop ? 1 : 0;
        };
        callbacks.event = [](void* context, const rodalume_event* event) {
            auto& self = *static_cast<Recorder*>(context);
            self.enter();
            self.events.push_back(*event);
            if (event->warning) self.warnings.emplace_back(event->warning->text);
            if (self.on_event) self.on_event(*event);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            self.leave();
        };
        callbacks.context = this;
        callbacks.cleanup = cleanup;
        return callbacks;
    }

    std::vector<int> kinds() const {
        std::vector<int> kinds;
        for (const rodalume_event& event : events) kinds.push_back(event.kind);
        return kinds;
    }
};

enum : int {
    opened = RODALUME_EVENT_OUTPUT_OPENED,
    started = RODALUME_EVENT_PASS_STARTED,
    ended = RODALUME_EVENT_PASS_ENDED,
    counted = RODALUME_EVENT_INPUT_COUNTED,
    planned = RODALUME_EVENT_PLANNED,
    done = RODALUME_EVENT_PASSES_DONE,
    in_place = RODALUME_EVENT_OUTPUT_IN_PLACE,
};

TEST(Events, ComeInTheToolsOrderWithTheirFiguresAndNeverOverlapProgress) {
    ScratchDir dir;
    const std::vector<float> words = long_words();
    dir.write_bytes("in.fft", rodalume_test::words_to_bytes(words) + "xy");
    for (const bool unscaled : {false, true}) {
        SCOPED_TRACE(unscaled ? "unscaled: one pass" : "two passes");
        Recorder recorder;
        const rodalume_callbacks callbacks = recorder.callbacks();
        const rodalume_options options = with_threads(2, unscaled);
        rodalume_summary summary;
        ASSERT_EQ(rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("out.fft").c_str(), &options, &callbacks,
                                       &summary),
                  RODALUME_OK)
            << rodalume_last_error();
        std::vector<int> expected = {opened, started, ended, counted, started, ended, planned};
        if (!unscaled) expected.insert(expected.end(), {started, ended});
        expected.insert(expected.end(), {done, in_place});
        ASSERT_EQ(recorder.kinds(), expected);
        EXPECT_FALSE(recorder.overlapped);
        EXPECT_EQ(recorder.events[1].pass, 0);
        EXPECT_EQ(recorder.events[3].words, words.size());
        EXPECT_EQ(recorder.events[3].trailing_bytes, 2u);
        // The warning is the summary's first, as the tool prints it then.
        ASSERT_EQ(recorder.warnings, std::vector<std::string>{summary.warnings[0].text});
        EXPECT_STREQ(summary.warnings[0].cause, "trailing_partial_word");
        const rodalume_event& pass_1 = recorder.events[4];
        EXPECT_EQ(pass_1.pass, 1);
        EXPECT_EQ(pass_1.passes, unscaled ? 1 : 2);
        EXPECT_EQ(pass_1.words_total, words.size());
        EXPECT_EQ(recorder.events[5].completed, 1);
        EXPECT_EQ(recorder.events[6].peak, summary.peak);
        EXPECT_EQ(recorder.events[6].factor, summary.factor);
    }
}

// Stopped at the first progress call: the run of a file, in memory, and the
// write of words each fail as cancelled, with nothing replaced and no
// temporary file left, the named ones included.
TEST(Cancellation, AtTheFirstProgressCallNothingIsReplacedNorLeft) {
    const std::vector<float> words = long_words();
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
        ScratchDir dir;
        dir.write_words("in.fft", words);
        dir.write_bytes("out.fft", old_output);
        const auto body = [&] {
            rodalume_cleanup* cleanup = rodalume_cleanup_create();
            Recorder file_run;
            file_run.stop_at_progress_call = 1;
            const rodalume_callbacks file_callbacks = file_run.callbacks(cleanup);
            const rodalume_options options = with_threads(2);
            EXPECT_EQ(rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("out.fft").c_str(), &options,
                                           &file_callbacks, nullptr),
                      RODALUME_ERROR_CANCELLED);
            EXPECT_EQ(rodalume_last_error(), dir.path("out.fft") + ": the run was cancelled; nothing was replaced");
            Recorder write;
            write.stop_at_progress_call = 1;
            const rodalume_callbacks write_callbacks = write.callbacks(cleanup);
            EXPECT_EQ(rodalume_write_words(dir.path("out.fft").c_str(), words.data(), words.size(),
                                           RODALUME_BYTE_ORDER_NATIVE, &write_callbacks),
                      RODALUME_ERROR_CANCELLED);
            EXPECT_EQ(rodalume_cleanup_remove(cleanup), 0);
            rodalume_cleanup_free(cleanup);
        };
        if (named) {
            where_unnamed_files_are_refused(body);
        } else {
            body();
        }
        EXPECT_TRUE(dir.read_bytes("out.fft") == old_output) << "the output was replaced";
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
    }
    Recorder in_memory;
    in_memory.stop_at_progress_call = 1;
    const rodalume_callbacks callbacks = in_memory.callbacks();
    std::vector<float> out(words.size(), 7.0f);
    const rodalume_options options = with_threads(2);
    EXPECT_EQ(rodalume_invert_with(words.data(), out.data(), words.size(), &options, &callbacks, nullptr),
              RODALUME_ERROR_CANCELLED);
    EXPECT_TRUE(out == std::vector<float>(words.size(), 7.0f)) << "pass 2 wrote words";
}

// The run in memory: a stop asked at a pass's last progress call (done ==
// total) cancels as the file run's does, and no pass starts after it; an
// unscaled run makes the one pass it announces.
TEST(Cancellation, InMemoryAtAPassEndAndInOnePass) {
    const std::vector<float> words = long_words();
    struct Stop {
        int pass;  // stop at this pass's last call; 0: never
        std::vector<int> passes_started;
    };
    for (const bool unscaled : {false, true}) {
        for (const int stop_pass : {0, 1, 2}) {
            if (unscaled && stop_pass == 2) continue;
            SCOPED_TRACE(std::string(unscaled ? "unscaled" : "scaled") + ", stop at the end of pass " +
                         std::to_string(stop_pass));
            Stop stop{stop_pass, {}};
            rodalume_callbacks callbacks{};
            callbacks.context = &stop;
            callbacks.progress = [](void* context, int pass, uint64_t done, uint64_t total) {
                const auto& self = *static_cast<Stop*>(context);
                return pass == self.pass && done == total ? 1 : 0;
            };
            callbacks.event = [](void* context, const rodalume_event* event) {
                auto& self = *static_cast<Stop*>(context);
                if (event->kind == RODALUME_EVENT_PASS_STARTED) self.passes_started.push_back(event->passes);
            };
            const rodalume_options options = with_threads(2, unscaled);
            std::vector<float> out(words.size(), 7.0f);
            const rodalume_status status =
                rodalume_invert_with(words.data(), out.data(), words.size(), &options, &callbacks, nullptr);
            EXPECT_EQ(status, stop_pass == 0 ? RODALUME_OK : RODALUME_ERROR_CANCELLED);
            const std::size_t started = stop_pass == 1 || unscaled ? 1 : 2;
            EXPECT_EQ(stop.passes_started, std::vector<int>(started, unscaled ? 1 : 2));
            if (stop_pass == 1 && !unscaled) {
                EXPECT_TRUE(out == std::vector<float>(words.size(), 7.0f)) << "pass 2 wrote words";
            }
        }
    }
}

// Progress comes a few times a second even while nothing moves: a run whose
// input is a pipe that sends nothing can be stopped.
TEST(Cancellation, StopsARunWaitingOnAQuietPipe) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.path("in.fifo").c_str(), 0600), 0);
    // Held open for writing, and never written.
    const int writer = open(dir.path("in.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    dir.write_bytes("out.fft", old_output);
    Recorder recorder;
    recorder.stop_at_progress_call = 2;
    const rodalume_callbacks callbacks = recorder.callbacks();
    EXPECT_EQ(
        rodalume_invert_file(dir.path("in.fifo").c_str(), dir.path("out.fft").c_str(), nullptr, &callbacks, nullptr),
        RODALUME_ERROR_CANCELLED);
    close(writer);
    EXPECT_EQ(recorder.progress_calls, 2);
    EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fifo", "out.fft"}));
}

// Does `unblock` after a few seconds unless the test ended first: a wait
// that the run failed to stop then ends, and the test fails rather than hangs.
class Watchdog {
public:
    explicit Watchdog(std::function<void()> unblock)
        : thread_([this, unblock] {
              std::unique_lock<std::mutex> hold(lock_);
              if (ended_changed_.wait_for(hold, std::chrono::seconds(5), [this] { return ended_; })) return;
              acted_ = true;
              hold.unlock();
              unblock();
          }) {}
    ~Watchdog() { end(); }
    // Whether it had to unblock the run.
    bool end() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            ended_ = true;
        }
        ended_changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        return acted_;
    }

private:
    std::mutex lock_;
    std::condition_variable ended_changed_;
    bool ended_ = false;
    bool acted_ = false;
    std::thread thread_;
};

void read_to_the_end(int fd) {
    char bytes[65536];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

extern "C" void note_signal(int) {}

// Every wait of a run on another program comes back to the progress tick and
// stops when asked: a FIFO input with no writer, a FIFO output with no
// reader, a reader that takes nothing, and a pipe that sends nothing while
// signals reach the calling thread (with and without SA_RESTART), which
// must not turn the wait into one that blocks.
enum class Wait { input_without_writer, output_without_reader, stalled_reader, quiet_pipe_signalled };

struct WaitCase {
    const char* name;
    Wait wait;
    int restart;  // SA_RESTART or 0, for the signalled wait
};

class StoppableWaits : public testing::TestWithParam<WaitCase> {};

TEST_P(StoppableWaits, StopAtTheNextTick) {
    const WaitCase& c = GetParam();
    ScratchDir dir;
    const std::string fifo = dir.path("wait.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const bool fifo_in = c.wait == Wait::input_without_writer || c.wait == Wait::quiet_pipe_signalled;
    std::string input = fifo, output = dir.path("out.fft");
    if (!fifo_in) {
        dir.write_words("in.fft", long_words());
        input = dir.path("in.fft");
        output = fifo;
    } else {
        dir.write_bytes("out.fft", old_output);
    }
    // The other end, where there is one: held open and never used.
    int held = -1;
    if (c.wait == Wait::quiet_pipe_signalled) held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (c.wait == Wait::stalled_reader) held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_TRUE(held >= 0 || c.wait == Wait::input_without_writer || c.wait == Wait::output_without_reader);

    struct sigaction noted {
    }, previous{};
    noted.sa_handler = note_signal;
    noted.sa_flags = c.restart;
    sigemptyset(&noted.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &noted, &previous), 0);
    const pthread_t calling = pthread_self();

    Recorder recorder;
    recorder.stop_at_progress_call = c.wait == Wait::quiet_pipe_signalled ? 4 : 3;
    rodalume_callbacks callbacks = recorder.callbacks();
    if (c.wait == Wait::quiet_pipe_signalled) {
        // One signal, from the first tick, while the calling thread waits on
        // the pipe: a read it then fell into would wait for no other.
        static pthread_t target;
        target = calling;
        callbacks.progress = [](void* context, int, uint64_t, uint64_t) {
            auto& self = *static_cast<Recorder*>(context);
            const int call = ++self.progress_calls;
            if (call == 1) pthread_kill(target, SIGUSR2);
            return call == self.stop_at_progress_call ? 1 : 0;
        };
    }
    Watchdog watchdog([&] {
        if (c.wait == Wait::input_without_writer) close(open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
        if (c.wait == Wait::quiet_pipe_signalled) close(held);
        if (c.wait == Wait::output_without_reader) {
            const int reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
            read_to_the_end(reader);
            close(reader);
        }
        if (c.wait == Wait::stalled_reader) {
            const int flags = fcntl(held, F_GETFL);
            fcntl(held, F_SETFL, flags & ~O_NONBLOCK);
            read_to_the_end(held);
        }
    });
    const rodalume_options options = with_threads(2, c.wait == Wait::stalled_reader);
    const rodalume_status status = rodalume_invert_file(input.c_str(), output.c_str(), &options, &callbacks, nullptr);
    const std::string message = rodalume_last_error();
    const bool unblocked = watchdog.end();
    sigaction(SIGUSR2, &previous, nullptr);
    if (held >= 0 && c.wait != Wait::quiet_pipe_signalled) close(held);
    if (held >= 0 && c.wait == Wait::quiet_pipe_signalled && !unblocked) close(held);
    EXPECT_EQ(status, RODALUME_ERROR_CANCELLED) << message;
    EXPECT_FALSE(unblocked) << "the run went on waiting once asked to stop";
    // One wording, about the output, wherever the stop is found.
    EXPECT_EQ(message, output + ": the run was cancelled; nothing was replaced");
    EXPECT_EQ(recorder.progress_calls, recorder.stop_at_progress_call);
    if (fifo_in) {
        EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, StoppableWaits,
                         testing::Values(WaitCase{"input_fifo_without_writer", Wait::input_without_writer, 0},
                                         WaitCase{"output_fifo_without_reader", Wait::output_without_reader, 0},
                                         WaitCase{"output_fifo_whose_reader_stalls", Wait::stalled_reader, 0},
                                         WaitCase{"quiet_pipe_signalled", Wait::quiet_pipe_signalled, 0},
                                         WaitCase{"quiet_pipe_signalled_restarting", Wait::quiet_pipe_signalled,
                                                  SA_RESTART}),
                         [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// The safe write of words waits for a FIFO's reader the same way.
TEST(Cancellation, StopsAWriteOfWordsWaitingForAFifosReader) {
    ScratchDir dir;
    const std::string fifo = dir.path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Recorder recorder;
    recorder.stop_at_progress_call = 2;
    const rodalume_callbacks callbacks = recorder.callbacks();
    Watchdog watchdog([&] {
        const int reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        read_to_the_end(reader);
        close(reader);
    });
    const std::vector<float> words = long_words();
    EXPECT_EQ(rodalume_write_words(fifo.c_str(), words.data(), words.size(), RODALUME_BYTE_ORDER_NATIVE, &callbacks),
              RODALUME_ERROR_CANCELLED);
    EXPECT_FALSE(watchdog.end()) << "the write went on waiting once asked to stop";
}

// The input cut to half its words at each step of a run: in pass 1, between
// the passes, in pass 2, and in a run's one pass. Each fails as the input.
struct ShrinkCase {
    const char* name;
    bool unscaled;
    int at_kind;
    int at_pass;
};

class InputShrinks : public testing::TestWithParam<ShrinkCase> {};

TEST_P(InputShrinks, FailsAsTheInputWithNothingReplaced) {
    const ShrinkCase& c = GetParam();
    ScratchDir dir;
    const std::vector<float> words = long_words();
    dir.write_words("in.fft", words);
    dir.write_bytes("out.fft", old_output);
    Recorder recorder;
    const std::string input = dir.path("in.fft");
    recorder.on_event = [&](const rodalume_event& event) {
        if (event.kind == c.at_kind && (c.at_kind != started || event.pass == c.at_pass)) {
            ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(words.size() / 2 * sizeof(float))), 0);
        }
    };
    const rodalume_callbacks callbacks = recorder.callbacks();
    const rodalume_options options = with_threads(2, c.unscaled);
    EXPECT_EQ(rodalume_invert_file(input.c_str(), dir.path("out.fft").c_str(), &options, &callbacks, nullptr),
              RODALUME_ERROR_INPUT)
        << rodalume_last_error();
    EXPECT_EQ(std::string(rodalume_last_error()).rfind(input + ": ", 0), 0u) << rodalume_last_error();
    EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
}

INSTANTIATE_TEST_SUITE_P(Steps, InputShrinks,
                         testing::Values(ShrinkCase{"in_pass_1", false, started, 1},
                                         ShrinkCase{"between_the_passes", false, planned, 0},
                                         ShrinkCase{"in_pass_2", false, started, 2},
                                         ShrinkCase{"in_the_one_pass", true, started, 1}),
                         [](const testing::TestParamInfo<ShrinkCase>& info) { return std::string(info.param.name); });

// Words in the other byte order, whose only warning against the output is
// the byte-order hint: --strict refuses them even when the words the hint
// would weigh are rewritten, or the file cut, once the passes are done. The
// hint weighs the words the passes read, not a read after them.
TEST(Strict, RefusesWordsInTheOtherByteOrderChangedAfterThePasses) {
    // Huge as read (reciprocals of 0), ordinary with their bytes swapped.
    std::vector<std::uint32_t> bits(64, 0x60000040u);
    const float one = 1.0f;
    std::memcpy(&bits[0], &one, sizeof one);
    std::memcpy(&bits[1], &one, sizeof one);
    std::string bytes(bits.size() * sizeof bits[0], '\0');
    std::memcpy(&bytes[0], bits.data(), bytes.size());
    for (const bool unscaled : {false, true}) {
        for (const bool truncated : {false, true}) {
            SCOPED_TRACE(std::string(unscaled ? "one pass, " : "two passes, ") +
                         (truncated ? "truncated" : "rewritten"));
            ScratchDir dir;
            dir.write_bytes("in.fft", bytes);
            dir.write_bytes("out.fft", old_output);
            const std::string input = dir.path("in.fft");
            Recorder recorder;
            recorder.on_event = [&](const rodalume_event& event) {
                if (event.kind != done) return;
                if (truncated) {
                    ASSERT_EQ(truncate(input.c_str(), 0), 0);
                } else {
                    dir.write_words("in.fft", std::vector<float>(bits.size(), 1.0f));
                }
            };
            const rodalume_callbacks callbacks = recorder.callbacks();
            rodalume_options options = with_threads(1, unscaled);
            options.strict = 1;
            const rodalume_status status =
                rodalume_invert_file(input.c_str(), dir.path("out.fft").c_str(), &options, &callbacks, nullptr);
            // Refused as strict asks, or, where the run notices, as an input that changed.
            EXPECT_TRUE(status == RODALUME_ERROR_STRICT || status == RODALUME_ERROR_INPUT)
                << rodalume_status_name(status) << ": " << rodalume_last_error();
            EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
        }
    }
}

// What a signal handler would do, done from the run's own events: in the
// middle of a run, the named temporary output is removed (the run then
// fails, as its output is gone); once the output goes in place, nothing is
// removed and the cleanup says to let the run end.
TEST(Cleanup, RemovesTheNamedTemporaryOutputAndLetsARunInPlaceEnd) {
    ScratchDir dir;
    dir.write_words("in.fft", {2.0f, 4.0f, 1.0f, 1.0f});
    dir.write_bytes("out.fft", old_output);
    rodalume_cleanup* cleanup = rodalume_cleanup_create();
    ASSERT_NE(cleanup, nullptr);
    where_unnamed_files_are_refused([&] {
        Recorder removing;
        std::vector<std::string> during;
        int answer = -1;
        removing.on_event = [&](const rodalume_event& event) {
            if (event.kind != planned) return;
            during = dir.entries();
            answer = rodalume_cleanup_remove(cleanup);
        };
        const rodalume_callbacks callbacks = removing.callbacks(cleanup);
        EXPECT_EQ(
            rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("out.fft").c_str(), nullptr, &callbacks, nullptr),
            RODALUME_ERROR_OUTPUT);
        EXPECT_EQ(during.size(), 3u) << "the temporary output has a name: " << testing::PrintToString(during);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));

        Recorder placing;
        placing.on_event = [&](const rodalume_event& event) {
            if (event.kind == in_place) answer = rodalume_cleanup_remove(cleanup);
        };
        const rodalume_callbacks in_place_callbacks = placing.callbacks(cleanup);
        EXPECT_EQ(rodalume_invert_file(dir.path("in.fft").c_str(), dir.path("out.fft").c_str(), nullptr,
                                       &in_place_callbacks, nullptr),
                  RODALUME_OK)
            << rodalume_last_error();
        EXPECT_NE(answer, 0) << "the output is in place: the run is to end";
    });
    EXPECT_EQ(rodalume_cleanup_remove(cleanup), 0) << "no run under way";
    EXPECT_TRUE(dir.read_bytes("out.fft") != old_output) << "the output was not replaced";
    rodalume_cleanup_free(cleanup);
}

}  // namespace
