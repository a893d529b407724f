// The tool run as a user runs it, in a scratch directory: what it prints,
// its exit status, the files it leaves, and that a failed run changes nothing
// and leaves no temporary file behind.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "tool_runner.h"

namespace rodalume_test {
namespace {

const std::string usage =
    "useage: rodalume infile.fft outfile <norm> \n"
    "        where optional <norm> is a normalization factor \n";

const std::string help = rodalume::help_text;
const std::string version = "rodalume " RODALUME_VERSION "\n";

// The worked example: word 0's reciprocal, 1/2, outweighs the term (3, 4)'s
// 1/5, so the peak is 1/2 and the final factor 2.
const std::vector<float> example = {2.0f, -4.0f, 3.0f, 4.0f};
const std::string example_out = "1.000000 0.500000\nNorm = 2.000000\n";

// An existing output, of a length no spectrum has, so that a run which
// appends to it or overwrites only its start is caught.
const std::string old_output = "an earlier output, 37 bytes long....\n";

std::string bytes(const std::vector<float>& words) { return words_to_bytes(words); }

// Ordinary words spanning three of the tool's 1 Mi-word chunks, for runs
// that must fail, or work in place, in the middle of the file.
std::vector<float> long_spectrum() {
    std::vector<float> words((std::size_t{2} << 20) + 2);
    for (std::size_t k = 0; k < words.size(); ++k) {
        words[k] = static_cast<float>(1 + k % 97) * (k % 3 ? 1.0f : -0.5f);
    }
    return words;
}

std::vector<float> whole_words(const std::string& content) {
    std::vector<float> words(content.size() / sizeof(float));
    for (std::size_t k = 0; k < words.size(); ++k) {
        std::uint32_t word;
        std::memcpy(&word, content.data() + k * sizeof word, sizeof word);
        words[k] = float_of(word);
    }
    return words;
}

void expect_reciprocal(const ScratchDir& dir, const std::string& name, const std::vector<float>& input,
                       std::optional<float> factor = std::nullopt) {
    EXPECT_EQ(first_difference(reference_run(input, factor).words, dir.read_words(name)), "") << name;
}

std::function<void()> file_size_limit(rlim_t bytes) {
    return [bytes] {
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) die_in_child("setrlimit");
    };
}

std::function<void()> standard_output_to(const std::string& path) {
    return [path] {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) die_in_child(path.c_str());
        close(fd);
    };
}

std::function<void()> with_umask(mode_t mask) {
    return [mask] { umask(mask); };
}

bool is_symlink(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> input;  // the bytes of in.fft; none: no in.fft
    int status;
    std::string out;               // standard output, exactly
    std::vector<std::string> err;  // what standard error must contain; none: it must be empty
    bool writes_output;            // out.fft ends up holding the reciprocal of in.fft
    bool has_old_output = false;   // out.fft exists before the run
};

std::ostream& operator<<(std::ostream& stream, const Case& c) { return stream << c.name; }

const std::vector<Case> cases = {
    // Usage, and what a run prints.
    {"NoArguments", {}, bytes(example), 0, usage, {}, false, true},
    {"OneArgument", {"in.fft"}, bytes(example), 0, usage, {}, false},
    {"DefaultFactor", {"in.fft", "out.fft"}, bytes(example), 0, example_out, {}, true, true},
    {"FactorTwo", {"in.fft", "out.fft", "2"}, bytes(example), 0,
     "Norm = 2.000000\n1.000000 0.500000\nNorm = 4.000000\n", {}, true},
    {"FactorTenth", {"in.fft", "out.fft", "0.1"}, bytes(example), 0,
     "Norm = 0.100000\n1.000000 0.500000\nNorm = 0.200000\n", {}, true},
    // 2^24 + 1 has no single-precision value: the echo shows the rounding.
    {"FactorEchoedInSinglePrecision", {"in.fft", "out.fft", "16777217"}, bytes(example), 0,
     "Norm = 16777216.000000\n1.000000 0.500000\nNorm = 33554432.000000\n", {}, true},
    {"PeakInFirstWord", {"in.fft", "out.fft"}, bytes({0.25f, -4.0f, 3.0f, 4.0f}), 0,
     "1.000000 4.000000\nNorm = 0.250000\n", {}, true},
    {"TwoWordsNoTerm", {"in.fft", "out.fft"}, bytes({13.0f, 4.0f}), 0, "1.000000 0.076923\nNorm = 12.999999\n", {},
     true},

    // Help and version, short or long, anywhere: nothing else happens.
    {"Help", {"--help"}, bytes(example), 0, help, {}, false},
    {"ShortHelp", {"-h"}, bytes(example), 0, help, {}, false},
    {"ShortHelpAmongArguments", {"in.fft", "-h", "out.fft", "2"}, bytes(example), 0, help, {}, false, true},
    {"Version", {"--version"}, bytes(example), 0, version, {}, false},
    {"ShortVersionAmongArguments", {"in.fft", "out.fft", "-V"}, bytes(example), 0, version, {}, false, true},
    {"ShortOptionsDoNotGroup", {"in.fft", "out.fft", "-hV"}, bytes(example), 2, "",
     {"invalid option '-hV'", usage}, false, true},

    // Factors that are numbers, however written or however large.
    {"FactorInWhiteSpace", {"in.fft", "out.fft", "  2  "}, bytes(example), 0,
     "Norm = 2.000000\n1.000000 0.500000\nNorm = 4.000000\n", {}, true},
    {"FactorNegative", {"in.fft", "out.fft", "-2"}, bytes(example), 0,
     "Norm = -2.000000\n1.000000 0.500000\nNorm = -4.000000\n", {}, true},
    {"FactorZero", {"in.fft", "out.fft", "0"}, bytes(example), 0,
     "Norm = 0.000000\n1.000000 0.500000\nNorm = 0.000000\n", {}, true},
    {"FactorNan", {"in.fft", "out.fft", "nan"}, bytes(example), 0, "Norm = nan\n1.000000 0.500000\nNorm = nan\n",
     {"4 output words are not finite"}, true},
    {"FactorInf", {"in.fft", "out.fft", "inf"}, bytes(example), 0, "Norm = inf\n1.000000 0.500000\nNorm = inf\n",
     {"4 output words are not finite"}, true},
    {"FactorOutOfRange", {"in.fft", "out.fft", "1e999"}, bytes(example), 0,
     "Norm = inf\n1.000000 0.500000\nNorm = inf\n", {"4 output words are not finite"}, true},

    // Bad usage touches no file, not even an existing output.
    {"FactorLetters", {"in.fft", "out.fft", "abc"}, bytes(example), 2, "", {"abc", "not a number"}, false, true},
    {"FactorEmpty", {"in.fft", "out.fft", ""}, bytes(example), 2, "", {"not a number"}, false},
    {"FactorTrailingJunk", {"in.fft", "out.fft", "1x"}, bytes(example), 2, "", {"1x", "not a number"}, false},
    {"TooManyArguments", {"in.fft", "out.fft", "2", "3"}, bytes(example), 2, "",
     {"too many arguments", usage}, false, true},
    {"OutputIsStandardOutput", {"in.fft", "/dev/stdout"}, bytes(example), 2, "", {"rodalume: /dev/stdout: "}, false},

    // Input that cannot be read or is no spectrum.
    {"MissingInput", {"absent.fft", "out.fft"}, std::nullopt, 1, "",
     {"rodalume: absent.fft: No such file or directory"}, false},
    {"InputIsDirectory", {".", "out.fft"}, std::nullopt, 1, "", {"rodalume: .: Is a directory"}, false},
    {"EmptyInput", {"in.fft", "out.fft"}, "", 1, "", {"rodalume: in.fft: 0 word"}, false},
    {"OneWordInput", {"in.fft", "out.fft"}, bytes({2.0f}), 1, "", {"rodalume: in.fft: 1 word"}, false},
    {"OddWordCount", {"in.fft", "out.fft"}, bytes({2.0f, -4.0f, 3.0f}), 1, "", {"rodalume: in.fft: 3 word"}, false,
     true},
    {"PartialWordOnly", {"in.fft", "out.fft"}, "\x01\x02\x03", 1, "", {"3 bytes", "rodalume: in.fft: 0 word"},
     false},

    // Output that cannot be created or written.
    {"OutputDirectoryMissing", {"in.fft", "absent/out.fft"}, bytes(example), 1, "",
     {"rodalume: absent/out.fft: No such file or directory"}, false},
    {"OutputIsDirectory", {"in.fft", "."}, bytes(example), 1, "", {"rodalume: .: Is a directory"}, false},
    {"OutputDeviceFull", {"in.fft", "/dev/full"}, bytes(example), 1, example_out,
     {"rodalume: /dev/full: No space left on device"}, false},

    // Warnings leave standard output and the status as they are.
    {"TrailingPartialWord", {"in.fft", "out.fft"}, bytes(example) + "\x01\x02", 0, example_out,
     {"in.fft", "2 bytes"}, true},
    {"ZeroTerm", {"in.fft", "out.fft"}, bytes({2.0f, -4.0f, 0.0f, 0.0f}), 0, "1.000000 inf\nNorm = 0.000000\n",
     {"2 output words are not finite", "zero term"}, true},
    {"ZeroFirstWord", {"in.fft", "out.fft"}, bytes({0.0f, -4.0f, 3.0f, 4.0f}), 0, "1.000000 inf\nNorm = 0.000000\n",
     {"1 output word", "first word"}, true},
};

class CommandLine : public testing::TestWithParam<Case> {
protected:
    ScratchDir dir;
};

TEST_P(CommandLine, Run) {
    const Case& c = GetParam();
    std::vector<std::string> expected_entries;
    if (c.input) {
        dir.write_bytes("in.fft", *c.input);
        expected_entries.push_back("in.fft");
    }
    if (c.has_old_output) dir.write_bytes("out.fft", old_output);
    if (c.has_old_output || c.writes_output) expected_entries.push_back("out.fft");

    const RunResult result = dir.run(c.arguments);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    if (c.err.empty()) {
        EXPECT_EQ(result.err, "");
    }
    for (const std::string& part : c.err) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
    // Nothing more than expected: no temporary file, no output of a failed run.
    EXPECT_EQ(dir.entries(), expected_entries);
    if (c.writes_output) {
        const std::optional<float> factor =
            c.arguments.size() == 3 ? std::optional<float>(factor_value(c.arguments[2])) : std::nullopt;
        expect_reciprocal(dir, "out.fft", whole_words(*c.input), factor);
    } else if (c.has_old_output) {
        EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class ToolRun : public testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(ToolRun, StandardOutputNotWritableFailsAfterWritingTheOutput) {
    const std::vector<std::pair<const char*, std::function<void()>>> setups = {
        {"standard output on /dev/full", standard_output_to("/dev/full")},
        {"standard output closed", [] { close(STDOUT_FILENO); }},
    };
    dir.write_words("in.fft", example);
    for (const auto& [what, setup] : setups) {
        SCOPED_TRACE(what);
        RunOptions options;
        options.child_setup = setup;
        const RunResult result = dir.run({"in.fft", "out.fft"}, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("standard output"), std::string::npos) << result.err;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
        expect_reciprocal(dir, "out.fft", example);
    }
}

// /dev/stdout is one name of standard output; a hard link to the file it was
// redirected to is another, and must be refused as well.
TEST_F(ToolRun, OutputIsStandardOutputUnderAnotherName) {
    dir.write_words("in.fft", example);
    dir.write_bytes("printed", "");
    ASSERT_EQ(link(dir.path("printed").c_str(), dir.path("alias").c_str()), 0);
    RunOptions options;
    options.child_setup = standard_output_to(dir.path("printed"));
    const RunResult result = dir.run({"in.fft", "alias"}, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("alias"), std::string::npos) << result.err;
    EXPECT_EQ(dir.read_bytes("printed"), "");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"alias", "in.fft", "printed"}));
}

// Three names for the input as output. A run cut short by the file size
// limit comes first and must lose nothing; the next run then works in place.
TEST(InPlace, SameFileByPathSymlinkAndHardLink) {
    const std::vector<float> input = long_spectrum();
    struct Way {
        const char* name;
        const char* output;
        int (*make)(const char*, const char*);
    };
    const Way ways[] = {{"same path", "in.fft", nullptr}, {"symlink", "link.fft", symlink}, {"hard link", "link.fft", link}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ScratchDir dir;
        dir.write_words("in.fft", input);
        // A symlink's target is relative to the link; a hard link's source is not.
        const std::string source = way.make == symlink ? "in.fft" : dir.path("in.fft");
        if (way.make) {
            ASSERT_EQ(way.make(source.c_str(), dir.path("link.fft").c_str()), 0);
        }
        std::vector<std::string> names{"in.fft"};
        if (way.make) names.push_back("link.fft");

        RunOptions limited;
        limited.child_setup = file_size_limit(std::size_t{1} << 22);
        const RunResult failed = dir.run({"in.fft", way.output}, limited);
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.err.find("File too large"), std::string::npos) << failed.err;
        EXPECT_EQ(first_difference(input, dir.read_words("in.fft")), "");
        EXPECT_EQ(first_difference(input, dir.read_words(way.output)), "");
        EXPECT_EQ(dir.entries(), names);

        const RunResult result = dir.run({"in.fft", way.output});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, reference_run(input, std::nullopt).out);
        expect_reciprocal(dir, way.output, input);
        if (way.make == symlink) {
            EXPECT_TRUE(is_symlink(dir.path("link.fft")));
        }
        EXPECT_EQ(dir.entries(), names);
    }
}

TEST_F(ToolRun, ExistingOutputReplacedKeepingItsMode) {
    dir.write_words("in.fft", example);
    for (const mode_t mode : {0640, 0604, 0751}) {
        SCOPED_TRACE(testing::Message() << "mode " << std::oct << mode);
        dir.write_bytes("out.fft", old_output);
        ASSERT_EQ(chmod(dir.path("out.fft").c_str(), mode), 0);
        RunOptions options;
        // A umask that would narrow a new file must not touch an existing one.
        options.child_setup = with_umask(077);
        const RunResult result = dir.run({"in.fft", "out.fft"}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(dir.mode("out.fft"), mode);
        expect_reciprocal(dir, "out.fft", example);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "out.fft"}));
    }
}

TEST_F(ToolRun, NewOutputModeIsTheUmasksChoice) {
    dir.write_words("in.fft", example);
    for (const mode_t mask : {000, 022, 027, 077}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        ASSERT_TRUE(!dir.exists("out.fft") || unlink(dir.path("out.fft").c_str()) == 0);
        RunOptions options;
        options.child_setup = with_umask(mask);
        const RunResult result = dir.run({"in.fft", "out.fft"}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(dir.mode("out.fft"), 0666 & ~mask);
    }
}

// A relative link is read from the link's own directory, not the tool's.
TEST_F(ToolRun, SymlinkedOutputReplacesTheTargetAndStaysALink) {
    dir.write_words("in.fft", example);
    ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0755), 0);
    dir.write_bytes("sub/target.fft", old_output);
    ASSERT_EQ(chmod(dir.path("sub/target.fft").c_str(), 0640), 0);
    ASSERT_EQ(symlink("target.fft", dir.path("sub/out.fft").c_str()), 0);
    // A link whose target does not exist yet: the target is created.
    ASSERT_EQ(symlink("fresh.fft", dir.path("sub/dangling.fft").c_str()), 0);

    for (const char* output : {"sub/out.fft", "sub/dangling.fft"}) {
        const RunResult result = dir.run({"in.fft", output});
        EXPECT_EQ(result.status, 0) << output << ": " << result.err;
        EXPECT_TRUE(is_symlink(dir.path(output))) << output;
    }
    expect_reciprocal(dir, "sub/target.fft", example);
    expect_reciprocal(dir, "sub/fresh.fft", example);
    EXPECT_EQ(dir.mode("sub/target.fft"), 0640u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft", "sub"}));
    EXPECT_EQ(dir.entries("sub"), (std::vector<std::string>{"dangling.fft", "fresh.fft", "out.fft", "target.fft"}));
}

// The limit cuts the write in the second of the file's chunks, after a
// whole chunk has gone out.
TEST_F(ToolRun, FileSizeLimitFailsTheWriteAndKeepsTheOldOutput) {
    const std::vector<float> input = long_spectrum();
    dir.write_words("in.fft", input);
    RunOptions options;
    options.child_setup = file_size_limit(std::size_t{6} << 20);
    for (const bool has_old_output : {true, false}) {
        SCOPED_TRACE(has_old_output ? "existing output" : "no output yet");
        if (has_old_output) dir.write_bytes("out.fft", old_output);
        const RunResult result = dir.run({"in.fft", "out.fft"}, options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("rodalume: out.fft: File too large"), std::string::npos) << result.err;
        if (has_old_output) {
            EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
            ASSERT_EQ(unlink(dir.path("out.fft").c_str()), 0);
        }
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft"}));
    }
}

// A pipe can be read only once, and its length is not known beforehand.
TEST_F(ToolRun, InputFromAPipe) {
    const std::vector<float> input = long_spectrum();
    RunOptions options;
    options.stdin_data = words_to_bytes(input);
    const RunResult result = dir.run({"/dev/stdin", "out.fft", "3"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, reference_run(input, 3.0f).out);
    expect_reciprocal(dir, "out.fft", input, 3.0f);
}

// Words that overflow to infinity with no zero in the input: the warning
// must still say why, and must not blame what the input does not hold.
TEST_F(ToolRun, NonFiniteWarningNamesTheRealCause) {
    struct Warning {
        const char* what;
        std::vector<float> input;
        std::vector<std::string> arguments;
        std::string count;
        std::string cause;
        std::string wrong_cause;
    };
    const Warning warnings[] = {
        {"tiny first word", {1e-40f, -4.0f, 3.0f, 4.0f}, {"in.fft", "out.fft"}, "1 output word",
         "first word that is zero, NaN or too small", "zero term"},
        {"tiny second word", {2.0f, 1e-40f, 3.0f, 4.0f}, {"in.fft", "out.fft"}, "1 output word",
         "second word that is zero, NaN or too small", "first word"},
        {"factor overflowing", example, {"in.fft", "out.fft", "3e38"}, "4 output words",
         "final factor that is not finite", "NaN in the input"},
        {"NaN term", {2.0f, -4.0f, NAN, 4.0f}, {"in.fft", "out.fft"}, "2 output words", "NaN in the input",
         "zero term"},
    };
    for (const Warning& w : warnings) {
        SCOPED_TRACE(w.what);
        dir.write_words("in.fft", w.input);
        const RunResult result = dir.run(w.arguments);
        EXPECT_EQ(result.status, 0);
        const std::optional<float> factor =
            w.arguments.size() == 3 ? std::optional<float>(factor_value(w.arguments[2])) : std::nullopt;
        EXPECT_EQ(result.out, reference_run(w.input, factor).out);
        EXPECT_NE(result.err.find(w.count), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(w.cause), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(w.wrong_cause), std::string::npos) << result.err;
    }
}

// --help: the synopsis, then the options, then the exit statuses, within 80
// columns.
TEST_F(ToolRun, HelpLayout) {
    const RunResult result = dir.run({"--help"});
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < result.out.size(); start = end + 1) {
        end = result.out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "unterminated last line";
        lines.push_back(result.out.substr(start, end - start));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Usage: rodalume [OPTION]... INFILE OUTFILE [NORM]");
    const auto options = std::find(lines.begin(), lines.end(), "Options:");
    const auto statuses = std::find(lines.begin(), lines.end(), "Exit status:");
    ASSERT_LT(options, statuses);
    for (const char* status : {"  0  ", "  1  ", "  2  "}) {
        EXPECT_TRUE(std::any_of(statuses, lines.end(), [&](const std::string& line) { return line.rfind(status, 0) == 0; }))
            << "no entry for exit status" << status;
    }
    for (auto line = lines.begin(); line != lines.end(); ++line) {
        EXPECT_LE(line->size(), 80u) << *line;
        // Every option entry stands in the options section.
        if (line->rfind("  -", 0) == 0) {
            EXPECT_TRUE(line > options && line < statuses) << *line;
        }
    }
}

// Options change how a run goes, never its words or its printed lines.
TEST_F(ToolRun, OptionsKeepTheOutputAndPrintedLines) {
    const std::vector<float> input = long_spectrum();
    dir.write_words("in.fft", input);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--sync", "in.fft", "out.fft"},
          std::vector<std::string>{"in.fft", "--threads=1", "out.fft", "--byte-order=native"},
          std::vector<std::string>{"--threads", "7", "--", "in.fft", "out.fft"}}) {
        const RunResult result = dir.run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, reference_run(input, std::nullopt).out);
        expect_reciprocal(dir, "out.fft", input);
    }
    EXPECT_EQ(dir.run({"--sync", "in.fft", "/dev/null"}).status, 0);
}

// Words in the other byte order read as they were meant, and come out in it.
TEST_F(ToolRun, OtherByteOrder) {
    const bool host_is_little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    const std::string other = host_is_little ? "--byte-order=big" : "--byte-order=little";
    auto swapped = [](std::string bytes) {
        for (std::size_t k = 0; k + 4 <= bytes.size(); k += 4) std::reverse(bytes.begin() + k, bytes.begin() + k + 4);
        return bytes;
    };
    dir.write_bytes("in.fft", swapped(bytes(example)));
    const RunResult result = dir.run({other, "in.fft", "out.fft", "-2"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, reference_run(example, -2.0f).out);
    EXPECT_EQ(swapped(dir.read_bytes("out.fft")), bytes(reference_run(example, -2.0f).words));
}

}  // namespace
}  // namespace rodalume_test
