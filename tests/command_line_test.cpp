// The tool run as a user runs it, in a scratch directory: what it prints,
// its exit status, the files it leaves, and that a failed run changes nothing
// and leaves no temporary file behind.
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "args.h"
#include "tool_runner.h"

namespace rodalume_test {
namespace {

const std::string usage =
    "useage: rodalume infile.fft outfile <norm> \n"
    "        where optional <norm> is a normalization factor \n";

// What follows the error of a wrong command line, in place of the usage lines.
const std::string try_help = "Try 'rodalume --help' for more information.\n";

const std::string help = rodalume_tool::help_text;
const std::string version = "rodalume " RODALUME_VERSION "\n";

// The worked example: word 0's reciprocal, 1/2, outweighs the term (3, 4)'s
// 1/5, so the peak is 1/2 and the final factor 2.
const std::vector<float> example = {2.0f, -4.0f, 3.0f, 4.0f};
const std::string example_out = "1.000000 0.500000\nNorm = 2.000000\n";

// An existing output, of a length no spectrum has, so that a run which
// appends to it or overwrites only its start is caught.
const std::string old_output = "an earlier output, 37 bytes long....\n";

std::string bytes(const std::vector<float>& words) { return words_to_bytes(words); }

// Ordinary words spanning several of the tool's chunks (2^17 words each), for runs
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

// Caps the memory a run may allocate, so that a run which holds its input in
// memory, or reads a device without end, fails at once instead of taking the
// machine's memory. A build with AddressSanitizer reserves far more address
// space than any such limit allows before the tool starts, so there the runs
// go without it (and check all the rest).
std::function<void()> memory_limit(rlim_t bytes) {
#ifdef __SANITIZE_ADDRESS__
    (void)bytes;
    return [] {};
#else
    return [bytes] {
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_DATA, &limit) != 0) die_in_child("setrlimit");
    };
#endif
}

// Where the run puts the temporary copy of an input read from a pipe. The
// test process has one thread, so setenv() is safe in the child.
std::function<void()> temporary_directory(const std::string& path, std::function<void()> then = {}) {
    return [path, then] {
        if (setenv("TMPDIR", path.c_str(), 1) != 0) die_in_child("setenv");
        if (then) then();
    };
}

std::function<void()> standard_output_to(const std::string& path) {
    return [path] {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) die_in_child(path.c_str());
        close(fd);
    };
}

std::function<void()> standard_input_from(const std::string& path) {
    return [path] {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) die_in_child(path.c_str());
        close(fd);
    };
}

std::function<void()> with_umask(mode_t mask) {
    return [mask] { umask(mask); };
}

// Up to 64 bytes from `fd`: from the start of a file, or as they come from
// a pipe or terminal.
std::string bytes_from(int fd, bool from_start) {
    std::string got(64, '\0');
    const ssize_t length = from_start ? pread(fd, got.data(), got.size(), 0) : read(fd, got.data(), got.size());
    got.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return got;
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
    // The input's bytes come through a pipe on standard input, not in.fft.
    bool input_through_pipe = false;
    std::function<void()> child_setup = {};
    std::vector<std::string> err_absent = {};  // what standard error must not contain
};

std::ostream& operator<<(std::ostream& stream, const Case& c) { return stream << c.name; }

// The byte order that is not the host's, as --byte-order names it.
const std::string other_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "big" : "little";

std::string swapped_bytes(std::string bytes) {
    for (std::size_t k = 0; k + 4 <= bytes.size(); k += 4) std::reverse(bytes.begin() + k, bytes.begin() + k + 4);
    return bytes;
}

std::string input_warning(const std::string& text) { return "rodalume: in.fft: warning: " + text + "\n"; }
std::string output_warning(const std::string& text) { return "rodalume: out.fft: warning: " + text + "\n"; }

const std::string infinite_peak = output_warning("the peak magnitude is infinite");
const std::string final_factor_zero = output_warning("the final factor is 0: every output word is zero or NaN");
const std::string suggest_25 = "try --water-level=25 to raise the smallest magnitudes before inverting them";
const std::string suggest_60 =
    "the smallest magnitude is zero or too small to square: try --water-level=60 to raise the smallest magnitudes "
    "before inverting them";

// A case to a few lines, as a table reads; the formatter would spread each over many.
// clang-format off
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
     {"rodalume: invalid option '-hV'\n" + try_help}, false, true},

    // Factors that are numbers, however written or however large.
    {"FactorInWhiteSpace", {"in.fft", "out.fft", "  2  "}, bytes(example), 0,
     "Norm = 2.000000\n1.000000 0.500000\nNorm = 4.000000\n", {}, true},
    {"FactorNegative", {"in.fft", "out.fft", "-2"}, bytes(example), 0,
     "Norm = -2.000000\n1.000000 0.500000\nNorm = -4.000000\n", {}, true},
    {"FactorZero", {"in.fft", "out.fft", "0"}, bytes(example), 0,
     "Norm = 0.000000\n1.000000 0.500000\nNorm = 0.000000\n",
     {output_warning("the factor given is 0"), final_factor_zero}, true, false, false, {}, {"try --water-level"}},
    {"FactorNan", {"in.fft", "out.fft", "nan"}, bytes(example), 0, "Norm = nan\n1.000000 0.500000\nNorm = nan\n",
     {output_warning("4 output words are not finite"), output_warning("the factor given is NaN")}, true, false, false, {},
     {"final factor", "input"}},
    {"FactorInf", {"in.fft", "out.fft", "inf"}, bytes(example), 0, "Norm = inf\n1.000000 0.500000\nNorm = inf\n",
     {output_warning("4 output words are not finite"), output_warning("the factor given is infinite")}, true},
    {"FactorOutOfRange", {"in.fft", "out.fft", "1e999"}, bytes(example), 0,
     "Norm = inf\n1.000000 0.500000\nNorm = inf\n", {"4 output words are not finite", "factor given is infinite"},
     true},
    // A finite factor whose quotient by the peak overflows.
    {"FactorOverflowingOnceDivided", {"in.fft", "out.fft", "3e38"}, bytes(example), 0,
     "Norm = 300000000549775575777803994281145270272.000000\n1.000000 0.500000\nNorm = inf\n",
     {output_warning("4 output words are not finite"),
      output_warning("the final factor is infinite: the factor given is too large for the peak")},
     true, false, false, {}, {"NaN", "input"}},

    // Bad usage touches no file, not even an existing output.
    // The standard decimal conversion reads hexadecimal too: 0x1p3 is 8.
    {"FactorHexadecimal", {"in.fft", "out.fft", "0x1p3"}, bytes(example), 0,
     "Norm = 8.000000\n1.000000 0.500000\nNorm = 16.000000\n", {}, true},
    {"FactorLetters", {"in.fft", "out.fft", "abc"}, bytes(example), 2, "", {"abc", "not a number"}, false, true},
    {"FactorEmpty", {"in.fft", "out.fft", ""}, bytes(example), 2, "", {"not a number"}, false},
    {"FactorTrailingJunk", {"in.fft", "out.fft", "1x"}, bytes(example), 2, "", {"1x", "not a number"}, false},
    {"WaterLevelNegative", {"--water-level=-1", "in.fft", "out.fft"}, bytes(example), 2, "",
     {"invalid water level '-1'"}, false, true},
    {"WaterLevelNan", {"in.fft", "out.fft", "--water-level=nan"}, bytes(example), 2, "", {"'nan'"}, false},
    {"WaterLevelInfinite", {"in.fft", "out.fft", "--water-level=inf"}, bytes(example), 2, "", {"'inf'"}, false},
    {"WaterLevelOutOfRange", {"in.fft", "out.fft", "--water-level=1e999"}, bytes(example), 2, "", {"'1e999'"},
     false},
    {"WaterLevelLetters", {"in.fft", "out.fft", "--water-level", "deep"}, bytes(example), 2, "", {"'deep'"}, false},
    {"WaterLevelHexadecimal", {"in.fft", "out.fft", "--water-level=0x14"}, bytes(example), 2, "", {"'0x14'"},
     false},
    {"WaterLevelEmpty", {"in.fft", "out.fft", "--water-level="}, bytes(example), 2, "", {"invalid water level ''"},
     false},
    {"WaterLevelWithoutValue", {"in.fft", "out.fft", "--water-level"}, bytes(example), 2, "", {"needs a value"},
     false},
    {"OptionWithoutName", {"--=x", "in.fft", "out.fft"}, bytes(example), 2, "",
     {"rodalume: invalid option '--=x' (no option name before '=')\n" + try_help}, false, false, false, {},
     {"ambiguous"}},
    // A dashed number is positional: first, it is the input's name.
    {"DashedNumberFirst", {"-2", "in.fft", "out.fft"}, bytes(example), 2, "",
     {"'out.fft': the factor is not a number"}, false},
    {"TooManyArguments", {"in.fft", "out.fft", "2", "3"}, bytes(example), 2, "",
     {"rodalume: too many arguments\n" + try_help}, false, true},
    // A mistyped long option names the nearest one, when one is near.
    {"MistypedOption", {"--water-levl=3", "in.fft", "out.fft"}, bytes(example), 2, "",
     {"rodalume: unrecognized option '--water-levl'; did you mean '--water-level'?\n" + try_help}, false, true},
    {"UnknownOptionNothingNear", {"in.fft", "out.fft", "--bogus"}, bytes(example), 2, "",
     {"rodalume: unrecognized option '--bogus'\n" + try_help}, false, true, false, {}, {"did you mean"}},
    {"AmbiguousPrefix", {"--s", "in.fft", "out.fft"}, bytes(example), 2, "",
     {"rodalume: option '--s' is ambiguous; possibilities: '--sync' '--strict'\n" + try_help}, false},
    {"UnscaledWithFactor", {"in.fft", "out.fft", "2", "--unscaled"}, bytes(example), 2, "",
     {"rodalume: --unscaled and a factor ('2') cannot be combined\n" + try_help}, false, true},
    // "-" is standard input, never standard output; "./-" is a file.
    {"DashInputIsStandardInput", {"-", "out.fft", "2"}, bytes(example), 0,
     "Norm = 2.000000\n1.000000 0.500000\nNorm = 4.000000\n", {}, true, false, true},
    {"DashInputRedirectedFromAFile", {"-", "out.fft"}, bytes(example), 0, example_out, {}, true, false, false,
     standard_input_from("in.fft")},
    // Standard input says what it is: empty, absent, or a device that never ends.
    {"DashInputFromDevNull", {"-", "out.fft"}, std::nullopt, 1, "",
     {"rodalume: standard input: 0 words do not form a spectrum (an even count of at least 2 is needed)\n"}, false,
     true},
    {"DashInputClosed", {"-", "out.fft"}, std::nullopt, 1, "",
     {"rodalume: standard input: cannot read the input: there is no standard input (it is closed, or open for "
      "writing only)\n"},
     false, true, false, [] { close(STDIN_FILENO); }},
    {"DashInputZeroDevice", {"-", "out.fft"}, std::nullopt, 1, "",
     {"rodalume: standard input: cannot read the input: not a regular file or pipe\n"}, false, true, false,
     standard_input_from("/dev/zero")},
    {"DashOutputRefused", {"in.fft", "-"}, bytes(example), 2, "",
     {"rodalume: -: refusing to write the spectrum to standard output, where the tool prints its own lines\n"},
     false},
    {"OutputIsStandardOutput", {"in.fft", "/dev/stdout"}, bytes(example), 2, "", {"rodalume: /dev/stdout: "}, false},

    // Input that cannot be read or is no spectrum.
    {"MissingInput", {"absent.fft", "out.fft"}, std::nullopt, 1, "",
     {"rodalume: absent.fft: cannot read the input: No such file or directory"}, false},
    {"InputIsDirectory", {".", "out.fft"}, std::nullopt, 1, "", {"rodalume: .: cannot read the input: Is a directory"}, false},
    {"EmptyInput", {"in.fft", "out.fft"}, "", 1, "", {"rodalume: in.fft: 0 word"}, false},
    {"OneWordInput", {"in.fft", "out.fft"}, bytes({2.0f}), 1, "",
     {"rodalume: in.fft: 1 word does not form a spectrum"}, false},
    {"OneTrailingByte", {"in.fft", "out.fft"}, bytes(example) + "\x01", 0, example_out,
     {input_warning("ignored a trailing partial word of 1 byte")}, true},
    // An empty path names no file: the command line is wrong.
    {"InputPathEmpty", {"", "out.fft"}, std::nullopt, 2, "", {"rodalume: the input path is empty\n"}, false, true},
    {"OutputPathEmpty", {"in.fft", ""}, bytes(example), 2, "", {"rodalume: the output path is empty\n"}, false},
    {"OddWordCount", {"in.fft", "out.fft"}, bytes({2.0f, -4.0f, 3.0f}), 1, "", {"rodalume: in.fft: 3 word"}, false,
     true},
    {"PartialWordOnly", {"in.fft", "out.fft"}, "\x01\x02\x03", 1, "", {"3 bytes", "rodalume: in.fft: 0 word"},
     false},
    // Devices that never end are refused before anything is read.
    {"InputIsZeroDevice", {"/dev/zero", "out.fft"}, std::nullopt, 1, "",
     {"rodalume: /dev/zero: cannot read the input: not a regular file or pipe"}, false, true, false,
     memory_limit(64 << 20)},
    {"InputIsRandomDevice", {"/dev/urandom", "out.fft"}, std::nullopt, 1, "",
     {"rodalume: /dev/urandom: cannot read the input: not a regular file or pipe"}, false, true, false,
     memory_limit(64 << 20)},
    // A file in /proc reports a size of 0 whatever it holds ("Linux\n" here).
    {"InputReportsNoSize", {"/proc/sys/kernel/ostype", "out.fft"}, std::nullopt, 1, "",
     {"rodalume: /proc/sys/kernel/ostype: warning: ignored a trailing partial word of 2 bytes",
      "rodalume: /proc/sys/kernel/ostype: 1 word does not form a spectrum"},
     false},
    // A pipe is copied to a temporary file, which leaves no name behind; a
    // copy that cannot be written names the directory it was meant for.
    {"PipeCopyDirectoryMissing", {"/dev/stdin", "out.fft"}, bytes(example), 1, "",
     {"rodalume: absent: cannot write a temporary copy of the input: No such file or directory"}, false, true, true,
     temporary_directory("absent")},
    {"PipeCopyTooLarge", {"/dev/stdin", "out.fft"}, bytes(std::vector<float>(4096, 1.0f)), 1, "",
     {"rodalume: .: cannot write a temporary copy of the input: File too large"}, false, true, true,
     temporary_directory(".", file_size_limit(8192))},

    // Output that cannot be created or written.
    {"OutputDirectoryMissing", {"in.fft", "absent/out.fft"}, bytes(example), 1, "",
     {"rodalume: absent/out.fft: cannot write the output: No such file or directory\n"}, false},
    {"OutputIsDirectory", {"in.fft", "."}, bytes(example), 1, "",
     {"rodalume: .: cannot write the output: Is a directory\n"}, false},
    {"OutputIsAbsoluteDirectory", {"in.fft", "/tmp"}, bytes(example), 1, "",
     {"rodalume: /tmp: cannot write the output: Is a directory\n"}, false},
    {"OutputUnderAFile", {"in.fft", "out.fft/x"}, bytes(example), 1, "",
     {"rodalume: out.fft/x: cannot write the output: Not a directory\n"}, false, true},
    {"OutputDeviceFull", {"in.fft", "/dev/full"}, bytes(example), 1, example_out,
     {"rodalume: /dev/full: cannot write the output: No space left on device\n"}, false},

    // With --json a failed run prints nothing on standard output, not even
    // the lines the classic form prints before it fails.
    {"JsonDeviceFull", {"--json", "in.fft", "/dev/full"}, bytes(example), 1, "",
     {"rodalume: /dev/full: cannot write the output: No space left on device"}, false},
    {"JsonMissingInput", {"--json", "absent.fft", "out.fft", "2"}, std::nullopt, 1, "",
     {"rodalume: absent.fft: cannot read the input: No such file or directory"}, false},
    {"JsonBadFactor", {"--json", "in.fft", "out.fft", "abc"}, bytes(example), 2, "", {"not a number"}, false, true},

    // Warnings leave standard output and the status as they are.
    {"TrailingPartialWord", {"in.fft", "out.fft"}, bytes(example) + "\x01\x02", 0, example_out,
     {"in.fft", "2 bytes"}, true},
    // Each cause is named from the words, with its count, and nothing else is.
    {"ZeroTerm", {"in.fft", "out.fft"}, bytes({2.0f, -4.0f, 0.0f, 0.0f}), 0, "1.000000 inf\nNorm = 0.000000\n",
     {input_warning(suggest_60) + output_warning("2 output words are not finite"),
      input_warning("1 zero term (both parts zero), whose reciprocal is infinite"), infinite_peak, final_factor_zero},
     true, false, false, {}, {"is NaN", "byte-order", "first word", "second word"}},
    {"ZeroTermAndZeroSecondWord", {"in.fft", "out.fft"}, bytes({1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}), 0,
     "1.000000 inf\nNorm = 0.000000\n",
     {output_warning("3 output words are not finite"),
      input_warning("1 zero term (both parts zero), whose reciprocal is infinite"),
      input_warning("the second word is zero: its reciprocal is infinite"), infinite_peak, final_factor_zero},
     true, false, false, {}, {"is NaN", "byte-order", "first word"}},
    {"ZeroFirstWord", {"in.fft", "out.fft"}, bytes({0.0f, -4.0f, 3.0f, 4.0f}), 0, "1.000000 inf\nNorm = 0.000000\n",
     {output_warning("1 output word is not finite"),
      input_warning("the first word is zero: its reciprocal, and so the peak, is infinite"), infinite_peak,
      final_factor_zero},
     true, false, false, {}, {"zero term", "is NaN"}},
    {"TinyFirstWord", {"in.fft", "out.fft"}, bytes({1e-40f, -4.0f, 3.0f, 4.0f}), 0, "1.000000 inf\nNorm = 0.000000\n",
     {input_warning("the smallest magnitude lies 814 dB below the largest: " + suggest_25),
      input_warning("the first word is too small to invert: its reciprocal, and so the peak, is infinite")}, true,
     false, false, {}, {"zero term", "byte-order"}},
    {"TinySecondWord", {"in.fft", "out.fft"}, bytes({2.0f, 1e-40f, 3.0f, 4.0f}), 0, example_out,
     {output_warning("1 output word is not finite"),
      input_warning("the second word is too small to invert: its reciprocal is infinite")},
     true, false, false, {}, {"first word", "peak", "byte-order", "water-level"}},
    // The second word is not weighed in the peak, so scaling may overflow it.
    {"SecondWordOverflowingOnceScaled", {"in.fft", "out.fft", "1e10"}, bytes({2.0f, 1e-30f, 3.0f, 4.0f}), 0,
     "Norm = 10000000000.000000\n1.000000 0.500000\nNorm = 20000000000.000000\n",
     {output_warning("1 output word is not finite"),
      output_warning("the second word's reciprocal overflows once scaled (the second word is not weighed in the "
                     "peak)")},
     true},
    {"NanFirstWord", {"in.fft", "out.fft"}, bytes({NAN, 1.0f, 3.0f, 4.0f}), 0, "1.000000 nan\nNorm = nan\n",
     {output_warning("4 output words are not finite"), input_warning("1 input word is NaN"),
      input_warning("the first word is NaN, which makes the peak NaN"),
      output_warning("the final factor is NaN, as the peak is NaN")},
     true},
    {"NanInATerm", {"in.fft", "out.fft"}, bytes({2.0f, -4.0f, NAN, 4.0f}), 0, example_out,
     {output_warning("2 output words are not finite"), input_warning("1 input word is NaN")}, true, false, false, {},
     {"zero term", "peak", "final factor", "byte-order"}},
    // An infinite part makes a term's reciprocal 0: finite, but worth a word.
    {"InfiniteInTerms", {"in.fft", "out.fft"}, bytes({2.0f, -4.0f, INFINITY, 1.0f, 3.0f, -INFINITY}), 0,
     example_out, {input_warning("2 input words are infinite")}, true, false, false, {}, {"output word", "NaN"}},
    {"HugeTerm", {"in.fft", "out.fft"}, bytes({2.0f, -4.0f, 1e20f, 0.0f}), 0, example_out,
     {input_warning("1 term too large for single-precision squares (|z| above about 1.8e19), whose reciprocal "
                    "comes out as 0")},
     true, false, false, {}, {"output word"}},
    {"TinyTerm", {"in.fft", "out.fft"}, bytes({2.0f, -4.0f, 1e-20f, 0.0f}), 0, "1.000000 100000265886878400512.000000\nNorm = 0.000000\n",
     {input_warning("the smallest magnitude lies 412 dB below the largest: " + suggest_25),
      input_warning("1 term too small for single-precision squares (|z| below about 1.1e-19), whose reciprocal "
                    "is inexact or infinite")},
     true, false, false, {}, {"output word", "peak"}},
    // More than 150 dB between the magnitudes, and nothing else to warn
    // about: a water level to try all the same.
    {"WideSpanOtherwiseClean", {"in.fft", "out.fft"}, bytes({1.0f, 1.0f, 1e-15f, 0.0f}), 0,
     "1.000000 999999986991104.000000\nNorm = 0.000000\n",
     {input_warning("the smallest magnitude lies 300 dB below the largest: " + suggest_25)}, true},
    {"SpanOf160Decibels", {"in.fft", "out.fft"}, bytes({1.0f, 1.0f, 1e-8f, 0.0f, 1.0f, 0.0f}), 0,
     "1.000000 100000000.000000\nNorm = 0.000000\n",
     {input_warning("the smallest magnitude lies 160 dB below the largest: " + suggest_25)}, true},
    {"WideSpanWithAWarning", {"in.fft", "out.fft"}, bytes({1.0f, 1.0f, 1e-15f, 0.0f, NAN, 1.0f}), 0,
     "1.000000 999999986991104.000000\nNorm = 0.000000\n",
     {input_warning("the smallest magnitude lies 300 dB below the largest: " + suggest_25) +
      output_warning("2 output words are not finite") + input_warning("1 input word is NaN")},
     true},
    // The peak is 0: the first word is infinite and there is no term.
    {"ZeroPeak", {"in.fft", "out.fft"}, bytes({INFINITY, 1.0f}), 0, "1.000000 0.000000\nNorm = inf\n",
     {output_warning("2 output words are not finite"), input_warning("1 input word is infinite"),
      output_warning("the final factor is infinite, as the peak is 0 (no term or first word with a finite, "
                     "nonzero reciprocal)")},
     true},
    // Read in the wrong byte order, ordinary words turn tiny.
    {"WrongByteOrder", {"in.fft", "out.fft"}, swapped_bytes(bytes(example)), 0, "1.000000 inf\nNorm = 0.000000\n",
     {input_warning("4 of the first 4 words are NaN, infinite or out of range for single-precision squares, and "
                    "would not be in the other byte order: try --byte-order=" + other_order) +
          output_warning("4 output words are not finite"),
      input_warning("the first word is too small to invert: its reciprocal, and so the peak, is infinite"),
      infinite_peak, final_factor_zero},
     true, false, false, {}, {"is NaN", "--water-level"}},

    // The water level: a note, no warning, and the classic lines.
    {"WaterLevel", {"in.fft", "out.fft", "--water-level=20"}, bytes({1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}), 0,
     "1.000000 7.071068\nNorm = 0.141421\n",
     {"rodalume: note: water level 0.141421 (20 dB below the largest magnitude): raised 1 term and 1 real word\n"},
     true, false, false, {}, {"warning"}},
    {"WaterLevelWithFactor", {"--water-level", "6", "in.fft", "out.fft", "-2"}, bytes(example), 0,
     "Norm = -2.000000\n1.000000 0.399052\nNorm = -5.011872\n",
     {"rodalume: note: water level 2.50594 (6 dB below the largest magnitude): raised 0 terms and 1 real word\n"},
     true, false, false, {}, {"warning"}},
    {"WaterLevelNegativeZero", {"--water-level=-0", "in.fft", "out.fft"}, bytes(example), 0,
     "1.000000 0.200000\nNorm = 5.000000\n",
     {"rodalume: note: water level 5 (0 dB below the largest magnitude): raised 0 terms and 2 real words\n"}, true,
     false, false, {}, {"-0"}},
    // What the level raised (a tiny term, a zero term, a zero second word) is
    // not warned about.
    {"WaterLevelSparesWhatItRaised", {"in.fft", "out.fft", "--water-level=20"},
     bytes({2.0f, 0.0f, 1e-20f, 0.0f, 0.0f, -0.0f, 3.0f, 4.0f}), 0, "1.000000 2.000000\nNorm = 0.500000\n",
     {"rodalume: note: water level 0.5 (20 dB below the largest magnitude): raised 2 terms and 1 real word\n"},
     true, false, false, {}, {"warning"}},
    // Nothing to set a level by: it is 0, and raises nothing.
    {"WaterLevelOnZeros", {"in.fft", "out.fft", "--water-level=20"}, bytes({0.0f, -0.0f, -0.0f, 0.0f}), 0,
     "1.000000 inf\nNorm = 0.000000\n",
     {"rodalume: note: water level 0 (20 dB below the largest magnitude): raised 0 terms and 0 real words\n",
      output_warning("4 output words are not finite"),
      input_warning("1 zero term (both parts zero), whose reciprocal is infinite"), infinite_peak, final_factor_zero},
     true, false, false, {}, {"try --water-level"}},
};
// clang-format on

class CommandLine : public testing::TestWithParam<Case> {
protected:
    ScratchDir dir;
};

TEST_P(CommandLine, Run) {
    const Case& c = GetParam();
    std::vector<std::string> expected_entries;
    RunOptions options;
    options.child_setup = c.child_setup;
    if (c.input_through_pipe) {
        options.stdin_data = *c.input;
    } else if (c.input) {
        dir.write_bytes("in.fft", *c.input);
        expected_entries.push_back("in.fft");
    }
    if (c.has_old_output) dir.write_bytes("out.fft", old_output);
    if (c.has_old_output || c.writes_output) expected_entries.push_back("out.fft");

    const RunResult result = dir.run(c.arguments, options);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    if (c.err.empty()) {
        EXPECT_EQ(result.err, "");
    }
    for (const std::string& part : c.err) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
    // Nothing more than expected: no temporary file, no output of a failed run.
    EXPECT_EQ(dir.entries(), expected_entries);
    for (const std::string& part : c.err_absent) EXPECT_EQ(result.err.find(part), std::string::npos) << result.err;
    // The classic usage lines go to standard output, and only when asked for.
    EXPECT_EQ(result.err.find("useage"), std::string::npos) << result.err;
    if (c.writes_output) {
        std::vector<std::string> positional;
        std::optional<double> water_level_db;
        for (std::size_t k = 0; k < c.arguments.size(); ++k) {
            const std::string& argument = c.arguments[k];
            if (argument.rfind("--water-level=", 0) == 0) {
                water_level_db = std::stod(argument.substr(14));
            } else if (argument == "--water-level") {
                water_level_db = std::stod(c.arguments[++k]);
            } else {
                positional.push_back(argument);
            }
        }
        const std::optional<float> factor =
            positional.size() == 3 ? std::optional<float>(factor_value(positional[2])) : std::nullopt;
        EXPECT_EQ(first_difference(reference_run(whole_words(*c.input), factor, water_level_db).words,
                                   dir.read_words("out.fft")),
                  "");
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

// --unscaled writes the plain reciprocal: here the default run's words
// halved, exactly, since its factor is 2. Without a water level one pass
// writes it and the peak line follows; with one, the two passes.
TEST_F(ToolRun, UnscaledWritesThePlainReciprocalAndPrintsThePeakAfter) {
    std::vector<float> expected = reference_run(example, std::nullopt, std::nullopt).words;
    for (float& word : expected) word /= 2;
    const std::vector<std::vector<std::string>> option_sets = {
        {"--unscaled"}, {"--unscaled", "--threads=2"}, {"--unscaled", "--water-level=300"}};
    for (const std::vector<std::string>& options : option_sets) {
        SCOPED_TRACE(options.back());
        dir.write_bytes("in.fft", bytes(example));
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"in.fft", "out.fft"});
        const RunResult result = dir.run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "1.000000 0.500000\nNorm = 1.000000\n");
        EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
        EXPECT_EQ(first_difference(expected, dir.read_words("out.fft")), "");
    }
}

TEST_F(ToolRun, StandardOutputNotWritableFailsAfterWritingTheOutput) {
    const std::vector<std::pair<const char*, std::function<void()>>> setups = {
        {"standard output on /dev/full", standard_output_to("/dev/full")},
        {"standard output closed", [] { close(STDOUT_FILENO); }},
        {"standard output a pipe nobody reads",
         [] {
             int ends[2];
             if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) die_in_child("pipe");
             close(ends[0]);
             close(ends[1]);
         }},
    };
    dir.write_words("in.fft", example);
    for (const auto& [what, setup] : setups) {
        SCOPED_TRACE(what);
        RunOptions options;
        options.child_setup = setup;
        const RunResult result = dir.run({"in.fft", "out.fft"}, options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("rodalume: standard output: "), std::string::npos) << result.err;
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

// Standard error is where the tool's messages and progress go: an output
// that is it, as /dev/stderr or by another name, is refused as standard
// output is, and standard error gets the message alone. /dev/null, where
// nothing is spoilt, stays allowed when standard error goes there too.
TEST_F(ToolRun, OutputIsStandardError) {
    dir.write_words("in.fft", example);
    dir.write_bytes("messages", "");
    ASSERT_EQ(link(dir.path("messages").c_str(), dir.path("alias").c_str()), 0);
    const std::string messages = dir.path("messages");
    for (const std::string output : {"/dev/stderr", "alias"}) {
        SCOPED_TRACE(output);
        RunOptions options;
        options.child_setup = [messages] {
            const int fd = open(messages.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) die_in_child("standard error");
            close(fd);
        };
        const RunResult result = dir.run({"--progress", "in.fft", output}, options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(dir.read_bytes("messages"), "rodalume: " + output +
                                                  ": refusing to write the spectrum to standard error, where the "
                                                  "tool prints its messages\n");
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"alias", "in.fft", "messages"}));
    RunOptions to_null;
    to_null.child_setup = [] {
        const int fd = open("/dev/null", O_WRONLY);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) die_in_child("standard error");
        close(fd);
    };
    EXPECT_EQ(dir.run({"in.fft", "/dev/null"}, to_null).status, 0);
}

// Outputs reached through a descriptor: a pipe (as `>(command)` gives), a
// socket, a deleted file, a named file (as `3> both.fft` gives), a terminal. Their links
// lead to the open file, not to a path: each is written as it is, from its
// start, or refused, and no file is ever made in its place.
TEST_F(ToolRun, OutputsReachedThroughDescriptors) {
    dir.write_words("in.fft", example);
    const std::string reciprocal = bytes(reference_run(example, std::nullopt).words);
    enum class Kind { read_pipe, unread_pipe, socket, deleted_file, named_file, terminal };
    struct Row {
        const char* what;
        Kind kind;
        std::string argument;  // empty: the terminal's own name
        int status;
        std::string out;
        std::string err_after_name;
    };
    const Row rows[] = {
        {"pipe as /dev/fd/N", Kind::read_pipe, "/dev/fd/5", 0, example_out, ""},
        {"pipe as /proc/self/fd/N", Kind::read_pipe, "/proc/self/fd/5", 0, example_out, ""},
        {"pipe nobody reads", Kind::unread_pipe, "/dev/fd/5", 1, example_out, ": cannot write the output: Broken pipe"},
        {"deleted file", Kind::deleted_file, "/proc/self/fd/5", 0, example_out, ""},
        {"named file as /dev/fd/N", Kind::named_file, "/dev/fd/5", 0, example_out, ""},
        {"named file as /proc/self/fd/N", Kind::named_file, "/proc/self/fd/5", 0, example_out, ""},
        {"socket as /dev/fd/N", Kind::socket, "/dev/fd/5", 0, example_out, ""},
        {"socket as /proc/self/fd/N", Kind::socket, "/proc/self/fd/5", 0, example_out, ""},
        {"terminal as /dev/fd/N", Kind::terminal, "/dev/fd/5", 2, "", ": refusing to write the spectrum to a terminal"},
        {"terminal by its name", Kind::terminal, "", 2, "", ": refusing to write the spectrum to a terminal"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // `ours` is read by the test; `theirs` becomes the tool's descriptor 5.
        int ours = -1, theirs = -1;
        std::string argument = row.argument;
        if (row.kind == Kind::read_pipe || row.kind == Kind::unread_pipe) {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            ours = ends[0];
            theirs = ends[1];
            if (row.kind == Kind::unread_pipe) close(std::exchange(ours, -1));
        } else if (row.kind == Kind::socket) {
            int ends[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
            ours = ends[0];
            theirs = ends[1];
        } else if (row.kind == Kind::deleted_file || row.kind == Kind::named_file) {
            // Longer than the output, which it must end up holding exactly.
            dir.write_bytes("file.fft", old_output);
            theirs = open(dir.path("file.fft").c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(theirs, 0);
            if (row.kind == Kind::deleted_file) {
                ASSERT_EQ(unlink(dir.path("file.fft").c_str()), 0);
            }
            ours = dup(theirs);
        } else {
            ASSERT_EQ(openpty(&ours, &theirs, nullptr, nullptr, nullptr), 0);
            fcntl(ours, F_SETFD, FD_CLOEXEC);
            fcntl(theirs, F_SETFD, FD_CLOEXEC);
            if (argument.empty()) argument = ttyname(theirs);
        }
        RunOptions options;
        // dup2() onto itself would keep the close-on-exec flag.
        options.child_setup = [theirs] {
            if (theirs == 5 ? fcntl(5, F_SETFD, 0) < 0 : dup2(theirs, 5) < 0) die_in_child("descriptor 5");
        };
        const RunResult result = dir.run({"in.fft", argument}, options);
        if (row.kind != Kind::terminal) close(theirs);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err_after_name.empty() ? "" : "rodalume: " + argument + row.err_after_name + "\n");
        if (row.kind == Kind::read_pipe || row.kind == Kind::socket) {
            EXPECT_EQ(bytes_from(ours, false), reciprocal);
        }
        if (row.kind == Kind::deleted_file || row.kind == Kind::named_file) {
            EXPECT_EQ(bytes_from(ours, true), reciprocal);
        }
        // Written through, never replaced: the name still leads to the file
        // the descriptor holds.
        if (row.kind == Kind::named_file) {
            struct stat named, held;
            ASSERT_EQ(stat(dir.path("file.fft").c_str(), &named), 0);
            ASSERT_EQ(fstat(ours, &held), 0);
            EXPECT_EQ(named.st_ino, held.st_ino);
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"file.fft", "in.fft"}));
            ASSERT_EQ(unlink(dir.path("file.fft").c_str()), 0);
        }
        if (row.kind == Kind::terminal) {
            fcntl(ours, F_SETFL, O_NONBLOCK);
            EXPECT_EQ(bytes_from(ours, false), "") << "the terminal got output";
            close(theirs);
        }
        if (ours >= 0) close(ours);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.fft"});
    }
}

// The input's own file as an output written directly would be overwritten
// while pass 2 reads it: refused before anything is read or written.
TEST_F(ToolRun, InputsOwnFileAsADirectOutputIsRefused) {
    struct Row {
        const char* what;
        std::string input;
        std::string output;
        bool deleted;
    };
    const Row rows[] = {
        {"deleted file, both through one descriptor", "/dev/fd/5", "/dev/fd/5", true},
        {"named file, both through one descriptor", "/proc/self/fd/5", "/dev/fd/5", false},
        {"named file by its name and through a descriptor", "file.fft", "/proc/self/fd/5", false},
    };
    const std::string input = bytes(example);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dir.write_bytes("file.fft", input);
        const int fd = open(dir.path("file.fft").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (row.deleted) {
            ASSERT_EQ(unlink(dir.path("file.fft").c_str()), 0);
        }
        RunOptions options;
        options.child_setup = [fd] {
            if (dup2(fd, 5) < 0) die_in_child("descriptor 5");
        };
        const RunResult result = dir.run({row.input, row.output}, options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "rodalume: " + row.output +
                                  ": refusing to write the output into the input's own file, which it reads\n");
        EXPECT_EQ(bytes_from(fd, true), input);
        close(fd);
        unlink(dir.path("file.fft").c_str());
    }
}

// A script with two FIFOs may write the whole input before it opens the
// output to read it: the tool must read its input before it waits for the
// output's reader. Should it wait first, the driver notices, unblocks it, and
// the test fails rather than hangs.
TEST_F(ToolRun, FifoOutputIsOpenedOnceTheInputIsRead) {
    ASSERT_EQ(mkfifo(dir.path("in.fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.path("out.fifo").c_str(), 0600), 0);
    bool tool_waited_first = false;
    std::string received;
    std::thread driver([&] {
        int reader = -1;
        int writer = -1;
        // Fails at once until the tool opens its input.
        for (int tries = 0; writer < 0 && tries < 5000; ++tries) {
            writer = open(dir.path("in.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (writer < 0) {
            tool_waited_first = true;
            reader = open(dir.path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer = open(dir.path("in.fifo").c_str(), O_WRONLY | O_CLOEXEC);
        }
        const std::string input = bytes(example);
        EXPECT_EQ(write(writer, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(writer);
        if (reader < 0) reader = open(dir.path("out.fifo").c_str(), O_RDONLY | O_CLOEXEC);
        fcntl(reader, F_SETFL, 0);
        for (std::string part; (part = bytes_from(reader, false)) != "";) received += part;
        close(reader);
    });
    const RunResult result = dir.run({"in.fifo", "out.fifo"});
    driver.join();
    EXPECT_FALSE(tool_waited_first);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(received, bytes(reference_run(example, std::nullopt).words));
}

// A path just short of PATH_MAX is a legal output, though a temporary name
// beside it would not be: the tool works relative to the output's directory.
TEST_F(ToolRun, OutputPathJustShortOfTheLimit) {
    dir.write_words("in.fft", example);
    const std::string level(250, 'd');
    std::vector<int> levels{open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    std::string prefix;
    for (int k = 0; k < 16; ++k) {
        ASSERT_EQ(mkdirat(levels.back(), level.c_str(), 0755), 0);
        levels.push_back(openat(levels.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(levels.back(), 0);
        prefix += level + "/";
    }
    std::vector<std::string> names;
    for (const std::size_t length : {4088u, 4095u}) {
        SCOPED_TRACE(length);
        names.push_back(std::string(length - prefix.size(), 'o'));
        const RunResult result = dir.run({"in.fft", prefix + names.back()});
        EXPECT_EQ(result.status, 0) << result.err;
        const int fd = openat(levels.back(), names.back().c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(bytes_from(fd, true), bytes(reference_run(example, std::nullopt).words));
        close(fd);
        DIR* listing = fdopendir(openat(levels.back(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::size_t entries = 0;
        while (const dirent* entry = readdir(listing)) {
            entries += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
        }
        closedir(listing);
        EXPECT_EQ(entries, names.size()) << "a file besides the outputs";
    }
    // The scratch directory's own cleanup cannot reach this deep.
    for (const std::string& name : names) unlinkat(levels.back(), name.c_str(), 0);
    for (std::size_t k = levels.size() - 1; k > 0; --k) {
        close(levels[k]);
        unlinkat(levels[k - 1], level.c_str(), AT_REMOVEDIR);
    }
    close(levels[0]);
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
    const Way ways[] = {
        {"same path", "in.fft", nullptr}, {"symlink", "link.fft", symlink}, {"hard link", "link.fft", link}};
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

// The limit is met when the output's space is set aside, before the first
// pass: nothing is printed.
TEST_F(ToolRun, FileSizeLimitFailsTheRunAndKeepsTheOldOutput) {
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
        EXPECT_EQ(result.err, "rodalume: out.fft: cannot write the output: File too large\n");
        EXPECT_EQ(result.out, "");
        if (has_old_output) {
            EXPECT_EQ(dir.read_bytes("out.fft"), old_output);
            ASSERT_EQ(unlink(dir.path("out.fft").c_str()), 0);
        }
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.fft"}));
    }
}

// "-" stands for standard input and output; a file of that name is "./-",
// as input and as output.
TEST_F(ToolRun, FileNamedDashReachedAsDotSlashDash) {
    dir.write_words("-", example);
    const RunResult read = dir.run({"./-", "out.fft"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, example_out);
    expect_reciprocal(dir, "out.fft", example);

    dir.write_words("in.fft", example);
    const RunResult written = dir.run({"in.fft", "./-"});
    EXPECT_EQ(written.status, 0) << written.err;
    expect_reciprocal(dir, "-", example);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"-", "in.fft", "out.fft"}));
}

// Standard input is read from where it stands, as a script that read a
// header from it leaves it; a socket, which open() cannot open anew, is read
// through its descriptor, however it is named.
TEST_F(ToolRun, StandardInputFromItsPositionAndSocketsByAnyName) {
    const std::string spectrum = bytes(example);
    dir.write_bytes("in.fft", "HEADER!!" + spectrum);
    const std::string header_file = dir.path("in.fft");
    // The child's descriptor `fd` becomes a socket that holds the spectrum
    // and then ends.
    const auto socket_at = [&spectrum](int fd) {
        return [&spectrum, fd] {
            int ends[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 ||
                write(ends[0], spectrum.data(), spectrum.size()) != static_cast<ssize_t>(spectrum.size()) ||
                close(ends[0]) != 0 || dup2(ends[1], fd) < 0) {
                die_in_child("socket");
            }
        };
    };
    const struct {
        const char* what;
        std::string argument;
        std::function<void()> setup;
    } rows[] = {
        {"a file 8 bytes on", "-",
         [header_file] {
             const int fd = open(header_file.c_str(), O_RDONLY);
             if (fd < 0 || lseek(fd, 8, SEEK_SET) != 8 || dup2(fd, STDIN_FILENO) < 0) die_in_child("in.fft");
         }},
        {"a socket as -", "-", socket_at(STDIN_FILENO)},
        {"a socket as /dev/stdin", "/dev/stdin", socket_at(STDIN_FILENO)},
        {"a socket as /dev/fd/N", "/dev/fd/5", socket_at(5)},
        {"a socket as /proc/self/fd/N", "/proc/self/fd/5", socket_at(5)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RunOptions options;
        options.child_setup = row.setup;
        const RunResult result = dir.run({row.argument, "out.fft"}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, example_out);
        expect_reciprocal(dir, "out.fft", example);
    }

    // A socket named in the file system must be connected to, not opened.
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = dir.path("named.sock");
    ASSERT_LT(name.size(), sizeof address.sun_path);
    name.copy(address.sun_path, name.size());
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const RunResult named = dir.run({"named.sock", "out2.fft"});
    close(listening);
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "rodalume: named.sock: cannot read the input: No such device or address\n");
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

// However long the stream, the run's memory stays within a limit far below
// its length: the stream is copied to a temporary file, not held.
TEST_F(ToolRun, InputFromAPipeLongerThanTheMemoryLimit) {
    std::vector<float> input((std::size_t{24} << 20) + 2);
    for (std::size_t k = 0; k < input.size(); ++k) input[k] = k < 2 ? example[k] : example[2 + k % 2];
    RunOptions options;
    options.stdin_data = words_to_bytes(input);
    // The copy goes in the run's own directory, whose listing shows it left nothing.
    options.child_setup = temporary_directory(".", memory_limit(48 << 20));
    const RunResult result = dir.run({"--threads=2", "/dev/stdin", "out.fft"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, example_out);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.fft"});
    // Every term is the example's, so every output term is the example's too.
    const std::vector<float> expected = reference_run(example, std::nullopt).words;
    const std::vector<float> output = dir.read_words("out.fft");
    ASSERT_EQ(output.size(), input.size());
    for (std::size_t k = 0; k < output.size(); ++k) {
        if (bits_of(output[k]) != bits_of(expected[k < 2 ? k : 2 + k % 2])) FAIL() << "word " << k;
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
        EXPECT_TRUE(
            std::any_of(statuses, lines.end(), [&](const std::string& line) { return line.rfind(status, 0) == 0; }))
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
    const std::string other = "--byte-order=" + other_order;
    dir.write_bytes("in.fft", swapped_bytes(bytes(example)));
    const RunResult result = dir.run({other, "in.fft", "out.fft", "-2"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, reference_run(example, -2.0f).out);
    EXPECT_EQ(swapped_bytes(dir.read_bytes("out.fft")), bytes(reference_run(example, -2.0f).words));
}

}  // namespace
}  // namespace rodalume_test
