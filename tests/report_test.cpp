// What a run tells scripts and people, beside its output file: the JSON object
// of --json, checked with a strict parser against the classic lines and the
// in-memory reciprocal; and the progress shown on standard error, on a
// terminal (a pseudo-terminal here), on a pipe, and never with --no-progress.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "independent_reciprocal.h"
#include "tool_runner.h"

namespace rodalume_test {
namespace {

using nlohmann::json;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// A factor or peak as the object holds it: a number, or a string for NaN and
// the infinities.
float float_from(const json& value) {
    if (value == "NaN") return NAN;
    if (value == "Infinity") return INFINITY;
    if (value == "-Infinity") return -INFINITY;
    EXPECT_TRUE(value.is_number()) << value;
    return static_cast<float>(value.get<double>());
}

// A name as it was given, from the object's string: each of U+EF80 to U+EFFF
// stands for the byte 0x80 to 0xFF that was not valid UTF-8.
std::string name_from(const std::string& utf8) {
    std::string bytes;
    for (std::size_t k = 0; k < utf8.size(); ++k) {
        const auto lead = static_cast<unsigned char>(utf8[k]);
        const bool marked =
            lead == 0xee && k + 2 < utf8.size() && (static_cast<unsigned char>(utf8[k + 1]) & 0xfe) == 0xbe;
        if (!marked) {
            bytes += utf8[k];
            continue;
        }
        const unsigned code = 0xe000 | (static_cast<unsigned char>(utf8[k + 1]) & 0x3f) << 6 |
                              (static_cast<unsigned char>(utf8[k + 2]) & 0x3f);
        bytes += static_cast<char>(code - 0xef00);
        k += 2;
    }
    return bytes;
}

std::string classic_lines(std::optional<float> requested, float peak, float factor) {
    char text[256];
    std::string lines;
    if (requested) {
        std::snprintf(text, sizeof text, "Norm = %f\n", static_cast<double>(*requested));
        lines += text;
    }
    std::snprintf(text, sizeof text, "%f %f\nNorm = %f\n", 1.0, static_cast<double>(peak), static_cast<double>(factor));
    return lines + text;
}

struct JsonCase {
    const char* name;
    std::vector<float> input;
    std::string trailing_bytes;
    std::optional<std::string> factor;
    std::string output = "out.fft";
};

std::ostream& operator<<(std::ostream& stream, const JsonCase& c) { return stream << c.name; }

const std::vector<float> example = {2.0f, -4.0f, 3.0f, 4.0f};

const std::vector<JsonCase> json_cases = {
    {"DefaultFactor", example, "", std::nullopt},
    {"FactorTenth", example, "", "0.1"},
    // Six decimals print this factor, and the final one, as 0.000000.
    {"TinyFactor", example, "", "3e-9"},
    {"InfiniteFactor", example, "", "inf"},
    {"NanPeak", {NAN, -4.0f, 3.0f, 4.0f}, "", "2"},
    {"InfinitePeak", {2.0f, -4.0f, 0.0f, 0.0f}, "", std::nullopt},
    // Word 0 is at the peak, and scaled to the largest float it rounds past it.
    {"WordOverflowsOnceScaled", {0.5115852f, -4e30f, 3e30f, 4e30f}, "", "3.4028235e38"},
    {"TwoWarnings", {2.0f, -4.0f, NAN, 4.0f, 1.0f, 1.0f}, "\x01\x02", std::nullopt},
    // Every kind of character a JSON string must escape, and bytes that are
    // not UTF-8, in the output's name and so in a warning as well.
    {"NameToEscape", {0.0f, -4.0f, 3.0f, 4.0f}, "", std::nullopt, "o\x01\"\\\t\xc3\xa9\xff\xe2\x82.fft"},
};

class Json : public testing::TestWithParam<JsonCase> {
protected:
    ScratchDir dir;
};

TEST_P(Json, AgreesWithTheClassicLinesAndTheInMemoryRun) {
    const JsonCase& c = GetParam();
    dir.write_bytes("in.fft", words_to_bytes(c.input) + c.trailing_bytes);
    std::vector<std::string> classic_arguments = {"in.fft", "classic.fft"};
    std::vector<std::string> arguments = {"--json", "in.fft", c.output};
    if (c.factor) {
        classic_arguments.push_back(*c.factor);
        arguments.push_back(*c.factor);
    }
    const RunResult classic = dir.run(classic_arguments);
    const RunResult result = dir.run(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(json::accept(result.out)) << result.out;
    EXPECT_EQ(lines_of(result.out).size(), 1u) << result.out;
    const json object = json::parse(result.out);

    EXPECT_EQ(name_from(object["input"]), "in.fft");
    EXPECT_EQ(name_from(object["output"]), c.output);
    EXPECT_EQ(object["words"], c.input.size());
    const std::optional<float> requested = c.factor ? std::optional<float>(factor_value(*c.factor)) : std::nullopt;
    if (requested) {
        EXPECT_EQ(bits_of(float_from(object["requested_factor"])), bits_of(*requested));
    } else {
        EXPECT_TRUE(object["requested_factor"].is_null());
    }

    std::vector<float> expected(c.input.size());
    const rodalume::SpectrumReciprocal in_memory =
        rodalume::reciprocal_spectrum(c.input.data(), expected.data(), c.input.size(), requested.value_or(1.0f));
    const float peak = float_from(object["peak"]);
    const float factor = float_from(object["factor"]);
    EXPECT_EQ(test_bits::uniform_bits_of(peak), test_bits::uniform_bits_of(in_memory.peakout));
    EXPECT_EQ(test_bits::uniform_bits_of(factor), test_bits::uniform_bits_of(in_memory.final_factor));
    EXPECT_EQ(classic.out, classic_lines(requested, peak, factor));
    EXPECT_EQ(first_difference(expected, dir.read_words(c.output)), "");

    // Every non-finite word of the output counted, and a cause named for each warning.
    std::uint64_t nonfinite_words = 0;
    for (const float word : expected) nonfinite_words += !std::isfinite(word);
    EXPECT_EQ(object["nonfinite_words"], nonfinite_words);
    ASSERT_TRUE(object["causes"].is_object());
    EXPECT_EQ(object["causes"].size(), lines_of(result.err).size()) << object["causes"];

    // The warnings, exactly as standard error had them.
    std::vector<std::string> warnings;
    for (const json& warning : object["warnings"]) warnings.push_back(name_from(warning));
    EXPECT_EQ(warnings, lines_of(result.err));

    EXPECT_TRUE(object["kernel"].is_string() && !object["kernel"].get<std::string>().empty());
    EXPECT_TRUE(object["threads"].is_number_unsigned() && object["threads"] >= 1);
    EXPECT_TRUE(object["seconds"].is_number() && object["seconds"] >= 0);
    EXPECT_TRUE(object["water_level"].is_null());
    EXPECT_EQ(object["unscaled"], false);
    EXPECT_EQ(object["strict"], false);
}

INSTANTIATE_TEST_SUITE_P(Runs, Json, testing::ValuesIn(json_cases),
                         [](const testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

// The water level as the note tells it, with the level the in-memory run
// sets; --strict and --unscaled as given.
TEST(JsonOptions, WaterLevelStrictAndUnscaled) {
    ScratchDir dir;
    const std::vector<float> input = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    dir.write_words("in.fft", input);
    std::vector<float> expected(input.size());
    const float level =
        rodalume::reciprocal_spectrum(input.data(), expected.data(), input.size(), 1.0f, 20.0).water.level;
    const RunResult result = dir.run({"--json", "--strict", "--water-level=2e1", "in.fft", "out.fft"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json object = json::parse(result.out);
    const json& water = object["water_level"];
    EXPECT_EQ(water["db"], 20.0);
    EXPECT_EQ(bits_of(float_from(water["level"])), bits_of(level));
    EXPECT_EQ(water["raised_terms"], 1);
    EXPECT_EQ(water["raised_real_words"], 1);
    EXPECT_EQ(water.size(), 4u) << water;
    EXPECT_EQ(object["strict"], true);
    EXPECT_EQ(object["unscaled"], false);

    const RunResult unscaled = dir.run({"--json", "--unscaled", "in.fft", "out.fft"});
    ASSERT_EQ(unscaled.status, 0) << unscaled.err;
    const json second = json::parse(unscaled.out);
    EXPECT_EQ(second["unscaled"], true);
    EXPECT_EQ(second["strict"], false);
    EXPECT_TRUE(second["water_level"].is_null());
}

// A spectrum of 2 Mi + 2 ordinary words: 8 MiB of output.
std::vector<float> long_spectrum() {
    std::vector<float> words((std::size_t{2} << 20) + 2);
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = static_cast<float>(1 + k % 89) * (k % 3 ? 1.0f : -0.5f);
    return words;
}

// Reads a FIFO as a slow consumer would, at most 64 KiB every 15 ms, so that a
// run writing 8 MiB to it takes two seconds at least.
class SlowReader {
public:
    SlowReader(const std::string& path, std::size_t expected_bytes)
        : thread_([this, path, expected_bytes] {
              // Open for writing as well, so that the tool's open never waits
              // and the read never sees the end before every byte is in.
              const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
              if (fd < 0) return;
              char buffer[1 << 16];
              while (data_.size() < expected_bytes) {
                  pollfd ready{fd, POLLIN, 0};
                  if (poll(&ready, 1, 30000) <= 0) break;  // the tool gave up
                  const ssize_t got = read(fd, buffer, sizeof buffer);
                  if (got <= 0) break;
                  data_.append(buffer, static_cast<std::size_t>(got));
                  std::this_thread::sleep_for(std::chrono::milliseconds(15));
              }
              close(fd);
          }) {}
    std::string finish() {
        thread_.join();
        return data_;
    }

private:
    std::string data_;
    std::thread thread_;
};

// A pseudo-terminal that the tool gets as its standard error.
class PseudoTerminal {
public:
    PseudoTerminal() { EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
    ~PseudoTerminal() {
        close(master_);
        close(slave_);
    }
    std::function<void()> as_standard_error() const {
        const int slave = slave_;
        return [slave] {
            if (dup2(slave, STDERR_FILENO) < 0) die_in_child("dup2 pseudo-terminal");
        };
    }
    // What the tool wrote; the test holds the terminal's other end open, so
    // nothing is lost when the tool ends. The terminal passes bytes on a
    // little after they are written: reading ends once none come for 200 ms.
    std::string written() const {
        std::string bytes;
        char buffer[4096];
        for (pollfd ready{master_, POLLIN, 0}; poll(&ready, 1, 200) > 0;) {
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    // What the tool wrote until `text` is among it, or 20 s went by.
    std::string written_until(const std::string& text) const {
        std::string bytes;
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (bytes.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{master_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }

private:
    int master_ = -1, slave_ = -1;
};

// What a terminal shows once `bytes` are written: a carriage return goes back
// to the start of the line, and what follows overwrites it. Trailing spaces
// are dropped, and the empty lines at the end.
std::string shown(const std::string& bytes) {
    std::vector<std::string> lines{""};
    std::size_t column = 0;
    for (const char c : bytes) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    std::string screen;
    for (std::string& line : lines) {
        line.erase(line.find_last_not_of(' ') + 1);
        screen += line + "\n";
    }
    screen.erase(screen.find_last_not_of('\n') + 1);
    return screen;
}

class Progress : public testing::Test {
protected:
    void SetUp() override {
        dir.write_words("in.fft", input);
        ASSERT_EQ(mkfifo(dir.path("out.fifo").c_str(), 0600), 0);
    }

    // A run whose output drains slowly, with standard error set up by `setup`.
    RunResult slow_run(std::vector<std::string> options, std::function<void()> setup = nullptr) {
        options.insert(options.end(), {"in.fft", "out.fifo"});
        SlowReader reader(dir.path("out.fifo"), input.size() * sizeof(float));
        RunOptions run_options;
        run_options.child_setup = setup;
        const RunResult result = dir.run(options, run_options);
        const std::string written = reader.finish();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, reference.out);
        EXPECT_TRUE(written == words_to_bytes(reference.words)) << "the output differs";
        return result;
    }

    ScratchDir dir;
    const std::vector<float> input = long_spectrum();
    const ReferenceRun reference = reference_run(input, std::nullopt);
};

TEST_F(Progress, OnATerminalShownAfterASecondThenErased) {
    PseudoTerminal terminal;
    slow_run({}, terminal.as_standard_error());
    const std::string bytes = terminal.written();
    EXPECT_NE(bytes.find("rodalume: pass 2 of 2: "), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(" MiB/s, "), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(" left"), std::string::npos) << bytes;
    EXPECT_EQ(shown(bytes), "") << bytes;
}

// A signal that ends the run erases the line too: here SIGALRM, while the
// run waits on an output nobody reads.
TEST_F(Progress, OnATerminalErasedWhenASignalEndsTheRun) {
    PseudoTerminal terminal;
    const int unread = open(dir.path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(unread, 0);
    RunOptions options;
    const std::function<void()> on_terminal = terminal.as_standard_error();
    options.child_setup = [on_terminal] {
        on_terminal();
        alarm(2);
    };
    const RunResult result = dir.run({"--progress", "in.fft", "out.fifo"}, options);
    close(unread);
    EXPECT_EQ(result.signal, SIGALRM);
    const std::string bytes = terminal.written();
    EXPECT_NE(bytes.find("rodalume: pass 2 of 2: "), std::string::npos) << bytes;
    EXPECT_EQ(shown(bytes), "") << bytes;
}

// The tool in the background, in `dir`, with `setup` run in the child (as
// RunOptions::child_setup); standard input and output are /dev/null.
pid_t start_tool(const ScratchDir& dir, const std::vector<std::string>& arguments, const std::function<void()>& setup) {
    std::vector<std::string> strings = {RODALUME_BINARY};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : strings) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_device = open("/dev/null", O_RDWR);
        if (chdir(dir.path().c_str()) != 0 || dup2(null_device, STDIN_FILENO) < 0 ||
            dup2(null_device, STDOUT_FILENO) < 0) {
            die_in_child("child setup");
        }
        setup();
        execv(argv[0], argv.data());
        die_in_child("execv");
    }
    return pid;
}

// Ctrl-C the moment a phase's line first shows must leave nothing on the
// screen: no line may be drawn after the one that ended the process erased
// it. In the copy of a stream that pauses (a run whose old output must stay,
// with nothing beside it) and in pass 2, a few times each, at moments spread
// over the time between two drawings, as one that slips in after the erase
// shows only now and then.
TEST(ProgressOnATerminal, InterruptedTheMomentALineShowsLeavesNothing) {
    const std::string old_output = "an earlier output\n";
    for (const bool copying : {true, false}) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            SCOPED_TRACE(std::string(copying ? "copy" : "pass 2") + ", attempt " + std::to_string(attempt));
            ScratchDir dir;
            PseudoTerminal terminal;
            std::vector<std::string> arguments = {"--progress"};
            int held = -1;
            if (copying) {
                // A stream that sends a little, then nothing while the test waits.
                ASSERT_EQ(mkfifo(dir.path("in.fifo").c_str(), 0600), 0);
                held = open(dir.path("in.fifo").c_str(), O_RDWR | O_CLOEXEC);
                const std::string some(1 << 16, '\0');
                ASSERT_EQ(write(held, some.data(), some.size()), static_cast<ssize_t>(some.size()));
                dir.write_bytes("out.fft", old_output);
                arguments.insert(arguments.end(), {"in.fifo", "out.fft"});
            } else {
                // An output that nobody reads holds pass 2.
                dir.write_words("in.fft", long_spectrum());
                ASSERT_EQ(mkfifo(dir.path("out.fifo").c_str(), 0600), 0);
                held = open(dir.path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                arguments.insert(arguments.end(), {"in.fft", "out.fifo"});
            }
            ASSERT_GE(held, 0);
            const pid_t pid = start_tool(dir, arguments, terminal.as_standard_error());
            ASSERT_GT(pid, 0);
            std::string bytes =
                terminal.written_until(copying ? "rodalume: copying the input: " : "rodalume: pass 2 of 2: ");
            // The line is drawn four times a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
            kill(pid, SIGINT);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            bytes += terminal.written();
            close(held);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
            EXPECT_NE(bytes.find(copying ? "copying the input" : "pass 2 of 2"), std::string::npos) << bytes;
            EXPECT_EQ(shown(bytes), "") << bytes;
            if (copying) {
                EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
                EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fifo", "out.fft"}));
            }
        }
    }
}

TEST_F(Progress, NeverWithNoProgressNorOnAPipeUnlessAsked) {
    PseudoTerminal terminal;
    slow_run({"--no-progress"}, terminal.as_standard_error());
    EXPECT_EQ(terminal.written(), "");
    EXPECT_EQ(slow_run({}).err, "");
    // The last option given wins.
    EXPECT_EQ(slow_run({"--progress", "--no-progress"}).err, "");
}

TEST_F(Progress, AskedForOnAPipeAsPlainLinesAFewASecond) {
    const auto started = std::chrono::steady_clock::now();
    const RunResult result = slow_run({"--progress"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
    const std::vector<std::string> lines = lines_of(result.err);
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("rodalume: pass ", 0), 0u) << line;
    // A line a second at most, and the end of each pass.
    EXPECT_LE(static_cast<double>(lines.size()), seconds + 3) << result.err;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().rfind("rodalume: pass 2 of 2: 100%", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("rodalume: pass 1 of 2: 100%"), std::string::npos) << result.err;
    // The run takes two seconds, so pass 2 has lines before its last.
    EXPECT_NE(result.err.find("rodalume: pass 2 of 2: "), result.err.rfind("rodalume: pass 2 of 2: ")) << result.err;
}

// A stream's length is known only at its end: while it is copied, the lines
// show the bytes copied so far and their rate.
TEST_F(Progress, WhileAStreamIsCopiedItsBytesAndRate) {
    ASSERT_EQ(mkfifo(dir.path("in.fifo").c_str(), 0600), 0);
    const std::string bytes = words_to_bytes(input);
    std::thread writer([&] {
        const int fd = open(dir.path("in.fifo").c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::size_t piece = bytes.size() / 8 + 1;
        for (std::size_t done = 0; done < bytes.size(); done += piece) {
            const std::size_t length = std::min(piece, bytes.size() - done);
            if (write(fd, bytes.data() + done, length) != static_cast<ssize_t>(length)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        close(fd);
    });
    const RunResult result = dir.run({"--progress", "in.fifo", "out.fft"});
    writer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, reference.out);
    const std::vector<std::string> lines = lines_of(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("rodalume: copying the input: ", 0), 0u) << result.err;
    EXPECT_NE(lines.front().find(" MiB, "), std::string::npos) << result.err;
    EXPECT_NE(lines.front().find(" MiB/s"), std::string::npos) << result.err;
    EXPECT_EQ(lines.back().rfind("rodalume: pass 2 of 2: 100%", 0), 0u) << result.err;
}

// Progress is no reason to end a run: not even a standard error that raises
// SIGPIPE on every write.
TEST(ProgressOnABrokenPipe, TheRunStillCompletes) {
    ScratchDir dir;
    dir.write_words("in.fft", example);
    RunOptions options;
    options.child_setup = [] {
        int broken[2];
        if (pipe(broken) != 0 || dup2(broken[1], STDERR_FILENO) < 0) die_in_child("pipe");
        close(broken[0]);
    };
    const RunResult result = dir.run({"--progress", "in.fft", "out.fft"}, options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, reference_run(example, std::nullopt).out);
    EXPECT_EQ(first_difference(reference_run(example, std::nullopt).words, dir.read_words("out.fft")), "");
}

}  // namespace
}  // namespace rodalume_test
