// The tool against the independent oracle, bit for bit, over many random spectra:
// small ones, and ones that span several of the tool's chunks of 2^17 words, so
// that the peak found by the first pass and the words formed by the second
// agree with a single pass over the whole spectrum in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "independent_reciprocal.h"
#include "runs/spectrum_passes.h"
#include "tool_runner.h"

namespace rodalume_test {

namespace {

std::string format(const char* pattern, ...) {
    va_list args, copy;
    va_start(args, pattern);
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), pattern, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

// The tool's printed lines and words, from the tests' one oracle.
ReferenceRun reference_run(const std::vector<float>& den, std::optional<float> factor,
                           std::optional<double> water_level_db) {
    ReferenceRun run;
    if (factor) run.out += format("Norm = %f\n", static_cast<double>(*factor));
    run.words.resize(den.size());
    const rodalume::SpectrumReciprocal result =
        rodalume::reciprocal_spectrum(den.data(), run.words.data(), den.size(), factor.value_or(1.0f), water_level_db);
    run.out += format("%f %f\n", 1.0, static_cast<double>(result.peakout));
    run.out += format("Norm = %f\n", static_cast<double>(result.final_factor));
    return run;
}

namespace {

constexpr std::uint64_t seed = 0x5eed2024u;
constexpr std::size_t chunk = rodalume::chunk_words;  // the passes' chunk

const std::vector<float> special_values = {
    0.0f,
    -0.0f,
    INFINITY,
    -INFINITY,
    NAN,
    -NAN,
    float_of(0x7fa00001u),  // a signalling NaN with a payload
    FLT_MAX,
    -FLT_MAX,
    FLT_MIN,
    -FLT_MIN,
    FLT_TRUE_MIN,
    -FLT_TRUE_MIN,
    float_of(0x007fffffu),  // the largest subnormal
    1e-20f,
    -1e-20f,
    1e-19f,
    1e19f,
    1e20f,
    -3e38f,
    1.0f,
    -1.0f,
    13.0f,
};

// How the words of one spectrum are drawn.
enum class Kind { ordinary, sprinkled, wide, random_bits, dense_special, sweep };
const char* const kind_names[] = {"ordinary", "sprinkled", "wide", "random_bits", "dense_special", "sweep"};

class SpectrumMaker {
public:
    explicit SpectrumMaker(std::uint64_t case_seed) : rng_(case_seed) {}

    std::vector<float> make(std::size_t words, Kind kind) {
        std::vector<float> den(words);
        const double special_rate = kind == Kind::sprinkled ? std::min(0.2, 8.0 / static_cast<double>(words)) : 0.0;
        const std::uint32_t stride = static_cast<std::uint32_t>(0xffffffffu / std::max<std::size_t>(words, 2)) | 1u;
        for (std::size_t i = 0; i < words; i += 2) {
            for (std::size_t k = i; k < i + 2; ++k) {
                switch (kind) {
                    case Kind::ordinary: den[k] = ordinary(); break;
                    case Kind::sprinkled: den[k] = chance(special_rate) ? special() : ordinary(); break;
                    case Kind::wide: den[k] = finite_bits(); break;
                    case Kind::random_bits: den[k] = float_of(static_cast<std::uint32_t>(rng_())); break;
                    case Kind::dense_special:
                        den[k] = chance(0.5) ? special() : float_of(static_cast<std::uint32_t>(rng_()));
                        break;
                    // Steps one part of each term (the real part, then the
                    // imaginary part of the next) through the whole range of
                    // bit patterns while the other stays near 1, so that the
                    // peak stays finite and no term's words are scaled away.
                    case Kind::sweep:
                        den[k] =
                            k - i == i / 2 % 2 ? float_of(static_cast<std::uint32_t>(k) * stride) : ordinary_near_one();
                        break;
                }
            }
            // Zero and infinite terms need both parts special at once, which
            // independent draws would rarely give.
            if (kind == Kind::sprinkled && chance(special_rate)) {
                den[i] = special();
                den[i + 1] = special();
            }
        }
        if (kind == Kind::sweep) {
            den[0] = ordinary_near_one();
            den[1] = ordinary_near_one();
        }
        if (words > chunk && kind != Kind::sweep && chance(0.5)) {
            // The seams between chunks, which the tool may hand to different
            // threads: the last term of one chunk or the first of the next
            // becomes a candidate for the peak, the other holds a special word.
            for (std::size_t seam = chunk; seam < words; seam += chunk) {
                const bool peak_after = chance(0.5);
                const std::size_t peak_term = peak_after ? seam : seam - 2;
                den[peak_term] = tiny();
                den[peak_term + 1] = tiny();
                den[peak_after ? seam - 2 : seam + 1] = special();
            }
        }
        return den;
    }

    // No factor, a plain one of either sign, or now and then one of the
    // factors that settle every word at once (zero, infinite, NaN), seldom
    // enough that most spectra keep words worth comparing.
    std::optional<std::string> factor() {
        static const std::vector<std::string> factors = {"2",    "0.1",   "-3.5", "0",    "-0",  "1e30",  "-1e-30",
                                                         "3e38", "1e999", "inf",  "-inf", "nan", "  7  ", "0x1p-3"};
        if (chance(0.4)) return std::nullopt;
        if (chance(0.65)) return format("%.9g", static_cast<double>(ordinary()));
        return factors[pick(factors.size())];
    }

    // Half the spectra run without a water level; the rest with one of the
    // levels users choose, the extremes, or any level in between.
    std::optional<std::string> water_level() {
        static const std::vector<std::string> levels = {"0", "20", "40", "60", "200", "1e-3", "745"};
        if (chance(0.5)) return std::nullopt;
        if (chance(0.5)) return format("%.6g", std::uniform_real_distribution<double>(0.0, 120.0)(rng_));
        return levels[pick(levels.size())];
    }

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }

    // An even word count, log-uniform from 2 words to about 3 million.
    std::size_t length() {
        const double terms = std::exp(std::uniform_real_distribution<double>(0.0, std::log(1.5e6))(rng_));
        return 2 * static_cast<std::size_t>(terms);
    }

private:
    float with_exponent(int low, int high) {
        const auto exponent = static_cast<std::uint32_t>(std::uniform_int_distribution<int>(low, high)(rng_) + 127);
        const auto bits = static_cast<std::uint32_t>(rng_());
        return float_of((bits & 0x807fffffu) | exponent << 23);
    }
    float ordinary() { return with_exponent(-20, 20); }
    float ordinary_near_one() { return with_exponent(-1, 1); }
    float tiny() { return with_exponent(-60, -40); }
    float finite_bits() {
        for (;;) {
            const auto bits = static_cast<std::uint32_t>(rng_());
            if ((bits & 0x7f800000u) != 0x7f800000u) return float_of(bits);
        }
    }
    float special() { return special_values[pick(special_values.size())]; }

    std::mt19937_64 rng_;
};

struct Shape {
    std::size_t words;
    Kind kind;
};

// Lengths at the chunk's edges and beyond it, then random ones.
std::vector<Shape> shapes_to_run(SpectrumMaker& maker) {
    std::vector<Shape> shapes = {
        {2, Kind::ordinary},      {4, Kind::dense_special},     {chunk - 2, Kind::sprinkled},
        {chunk, Kind::ordinary},  {chunk + 2, Kind::sprinkled}, {2 * chunk + 2, Kind::ordinary},
        {2 * chunk, Kind::sweep}, {3000000, Kind::sprinkled},
    };
    for (int k = 0; k < 300; ++k) {
        shapes.push_back({maker.length(), static_cast<Kind>(maker.pick(6))});
    }
    return shapes;
}

TEST(RandomCompare, ToolMatchesReferenceBitForBit) {
    ScratchDir dir;
    SpectrumMaker maker(seed);
    const std::vector<Shape> shapes = shapes_to_run(maker);
    // A fault shows in many spectra at once; a few of them say enough.
    int failures = 0;
    for (std::size_t n = 0; n < shapes.size() && failures < 5; ++n) {
        const std::vector<float> den = maker.make(shapes[n].words, shapes[n].kind);
        const std::optional<std::string> factor = maker.factor();
        const std::optional<std::string> water_level = maker.water_level();
        std::vector<std::string> arguments = {"in.fft", "out.fft"};
        if (factor) arguments.push_back(*factor);
        if (water_level) arguments.push_back("--water-level=" + *water_level);

        SCOPED_TRACE(
            format("seed %#llx, spectrum %zu: %zu words, %s, factor %s, water level %s",
                   static_cast<unsigned long long>(seed), n, den.size(), kind_names[static_cast<int>(shapes[n].kind)],
                   factor ? ("'" + *factor + "'").c_str() : "none", water_level ? water_level->c_str() : "none"));
        dir.write_words("in.fft", den);
        const RunResult result = dir.run(arguments);
        const ReferenceRun expected =
            reference_run(den, factor ? std::optional<float>(factor_value(*factor)) : std::nullopt,
                          water_level ? std::optional<double>(std::stod(*water_level)) : std::nullopt);

        const std::string difference = first_difference(expected.words, dir.read_words("out.fft"));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, expected.out);
        EXPECT_EQ(difference, "");
        if (result.status != 0 || result.out != expected.out || !difference.empty()) ++failures;
    }
}

}  // namespace

}  // namespace rodalume_test
