// Fuzzes a whole run on arbitrary input bytes, with and without a factor and
// a water level, and checks every successful run's output against the scalar arithmetic done here
// in memory, word for word: a vector kernel or a chunk boundary that went
// astray shows up as a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "independent_reciprocal.h"
#include "rodalume_main.h"
#include "scratch_directory.h"

namespace {

// The first byte picks the factor, the thread count and the water level.
const char* const factors[] = {nullptr, "1", "2", "-0.5", "0", "nan", "inf", "1e-30", "3.4e38", "-1e-45"};

constexpr double water_level_db = 20.0;

std::vector<float> scalar_reciprocal(const std::vector<float>& den, float requested_factor, bool water_level) {
    std::vector<float> out(den.size());
    rodalume::reciprocal_spectrum(den.data(), out.data(), den.size(), requested_factor,
                                  water_level ? std::optional<double>(water_level_db) : std::nullopt);
    return out;
}

bool same_word(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const rodalume_fuzz::InScratchDirectory in_scratch;
    const rodalume_fuzz::SignalMaskKept signal_mask;
    rodalume_fuzz::silence_standard_output();
    const char* factor = factors[data[0] % (sizeof factors / sizeof factors[0])];
    const std::string threads = data[0] & 0x80 ? "--threads=3" : "--threads=1";
    const bool water_level = data[0] & 0x40;
    rodalume_fuzz::write_file("in.fft", data + 1, size - 1);

    std::vector<std::string> arguments = {"rodalume", threads, "in.fft", "out.fft"};
    if (factor) arguments.push_back(factor);
    if (water_level) arguments.push_back("--water-level=" + std::to_string(water_level_db));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (rodalume_main(static_cast<int>(arguments.size()), argv.data()) != 0) return 0;

    std::vector<float> den((size - 1) / 4);
    std::memcpy(den.data(), data + 1, den.size() * 4);
    const std::vector<float> expected =
        scalar_reciprocal(den, factor ? *rodalume_tool::parse_factor(factor) : 1.0f, water_level);
    const std::string written = rodalume_fuzz::read_file("out.fft");
    if (written.size() != expected.size() * 4) std::abort();
    for (std::size_t k = 0; k < expected.size(); ++k) {
        float word;
        std::memcpy(&word, written.data() + 4 * k, 4);
        if (!same_word(word, expected[k])) std::abort();
    }
    return 0;
}
