// The scalar code takes atan2, cos and sin in double from the C library, and
// glibc on x86-64 picks their code when a program starts: a version built for
// FMA where the CPU has AVX2 and FMA, a plain one elsewhere. Their results
// differ in the last bit now and then, and the terms below were built so that
// this shows in the output words. The section "Where the bits are the same"
// of doc/DEVELOPING.md rests on what this test finds: if it fails, that
// section is out of date.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace rodalume_test {
namespace {

// A first pair of 1s, then five terms whose results lie next to a
// single-precision rounding boundary.
const std::vector<float> input = {
    1.0f,           1.0f,           -0x1.d2648cp+3f, -0x1.3d72c6p+0f, -0x1.5bf3dep+3f, 0x1.2e5e2ep+3f, -0x1.932864p+1f,
    0x1.87991cp+3f, 0x1.29f722p+3f, 0x1.c7ef7ap+1f,  -0x1.22bbc4p+3f, -0x1.1a90d8p+2f};

// The words with glibc's FMA code, which gives the same on aarch64.
const std::vector<std::uint32_t> fma_words = {0x3f800000, 0x3f800000, 0xbd8b81c5, 0x3bbde8ee, 0xbd569f84, 0xbd3a8174,
                                              0xbca1974b, 0xbd9cf52a, 0x3dbfde1d, 0xbd12cb59, 0xbdb65a6f, 0x3d313af5};
// The words with its plain code: one unit in the last place away in six words.
const std::vector<std::uint32_t> plain_words = {0x3f800000, 0x3f800000, 0xbd8b81c5, 0x3bbde8ed, 0xbd569f84, 0xbd3a8173,
                                                0xbca1974b, 0xbd9cf52b, 0x3dbfde1c, 0xbd12cb59, 0xbdb65a6f, 0x3d313af6};

std::vector<std::uint32_t> output_words(const ScratchDir& dir) {
    const RunResult result = dir.run({"in.fft", "out.fft"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::uint32_t> words;
    for (float word : dir.read_words("out.fft")) words.push_back(bits_of(word));
    return words;
}

TEST(LibmCodePath, TermsThatTellGlibcsCodePathsApart) {
    ScratchDir dir;
    dir.write_words("in.fft", input);
#if defined(__x86_64__)
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
        GTEST_SKIP() << "this CPU takes glibc's plain code path only";
    }
    EXPECT_EQ(output_words(dir), fma_words);
    // The tool inherits the variable, and glibc takes its plain code.
    ASSERT_EQ(setenv("GLIBC_TUNABLES", "glibc.cpu.hwcaps=-AVX2,-FMA", 1), 0);
    const std::vector<std::uint32_t> plain = output_words(dir);
    unsetenv("GLIBC_TUNABLES");
    EXPECT_EQ(plain, plain_words);
#else
    EXPECT_EQ(output_words(dir), fma_words);
#endif
}

}  // namespace
}  // namespace rodalume_test
