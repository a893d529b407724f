// The warnings (and the note) of a finished run, as data: each names one cause with its
// count, worked out from the words themselves as the two passes counted them,
// never guessed from the outcome. The entry point prints them; any other
// report can take the list as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/failure.h"
#include "arithmetic/reciprocal.h"
#include "files/spectrum_file.h"
#include "spectrum_passes.h"

namespace rodalume {

// How many words of a sample of the input are degenerate (NaN, infinite, or
// nonzero and too small or too large for single-precision squares), as read
// and with their bytes swapped: words in the wrong byte order are mostly
// degenerate, and swapping them back makes them ordinary.
struct ByteOrderSample {
    std::size_t words = 0;
    std::size_t nonzero = 0;  // zeros read the same in either order, and say nothing
    std::size_t degenerate = 0;
    std::size_t degenerate_swapped = 0;
};

// Counts the degenerate words of `words` into `sample`.
void sample_byte_order(const float* words, std::size_t n, ByteOrderSample& sample);

// Where the words came from, which decides how the byte-order hint says to
// turn them around.
enum class WordsFrom { file, memory };

// What a run knows once both passes are done.
struct RunFacts {
    SpectrumScan scan;
    std::optional<float> requested_factor;  // as rounded to single; empty when unscaled
    float peakout = 0.0f;
    float final_factor = 0.0f;
    WaterLevel water;
    WrittenSpectrum written;
    std::optional<ByteOrderSample> byte_order_sample;
    WordsFrom words_from = WordsFrom::file;
    bool read_in_host_order = true;  // false with --byte-order naming the other order
};

// Sets in `facts` what the plan decided: the factor asked for (none when
// unscaled: such a run asks for no factor, so it earns none of the factor's
// warnings), the peak, the final factor and the water level.
void set_plan_facts(RunFacts& facts, const PlanRequest& request, const SpectrumReciprocal& plan);

// The most words a byte-order sample counts: 512 KiB, whatever the chunks'
// size (never more than one chunk), so that the hint's line stays the same.
constexpr std::size_t byte_order_sample_max_words = std::size_t{1} << 17;

// The byte-order sample of a spectrum's first words: at most
// byte_order_sample_max_words of the `words` at `spectrum`, the words pass 1
// loads first.
ByteOrderSample first_words_sample(const float* spectrum, std::uint64_t words);

// The sample a run keeps of its first words: `sample` when the scan found
// degenerate words, the only ones the hint speaks of, none otherwise. Pieces
// have no words left to sample when they are summarized, and so no sample.
std::optional<ByteOrderSample> byte_order_sample_of(const SpectrumScan& scan, const ByteOrderSample& sample);

// "1 term" or "3 terms"; `one` and `many` may carry a verb ("word is").
std::string counted(std::uint64_t n, const char* one, const char* many);

// Why `words` words, an odd count or fewer than 2, are no spectrum: the one
// wording of every run's refusal.
std::string not_a_spectrum(std::uint64_t words);

enum class WarningAbout { input, output };

// Every cause a run may warn about. The numbers are the C interface's
// rodalume_cause, which checks that they agree.
enum class Cause {
    trailing_partial_word = 1,
    byte_order,
    water_level_suggested,
    nonfinite_output,
    zero_terms,
    tiny_terms,
    huge_terms,
    nan_words,
    infinite_words,
    first_word,
    second_word,
    infinite_peak,
    zero_factor,
    factor_not_finite,
    final_factor_zero,
    final_factor_not_finite,
    second_word_overflows,
    output_underflow,
};

// The value a cause's remedy needs: none, a water level to try, or the byte
// order the words would make sense in.
enum class Remedy { none, water_level, byte_order };

// What is fixed about a cause: the one table every report, the strict check
// and the C interface read.
struct CauseFacts {
    Cause cause;
    const char* id;      // the fixed identifier, the same as the tool's --json gives
    WarningAbout about;  // the file the warning is printed with
    bool strict;         // speaks against the output: strict refuses the run
    Remedy remedy;
};

// The facts of `cause`; null for a number that is no cause.
const CauseFacts* cause_facts(int cause);

struct Warning {
    Cause code;
    const char* cause;                                // its fixed identifier, such as "zero_terms"
    std::uint64_t count;                              // of terms, words, or 1 for a single fact
    WarningAbout about;                               // the file the warning is printed with
    std::string text;                                 // the fact, without the tool's name, the file or a remedy
    double remedy_water_level_db = 0.0;               // Remedy::water_level: the level to try
    ByteOrder remedy_byte_order = ByteOrder::native;  // Remedy::byte_order: big or little
};

// A warning of `cause`, its identifier and file from the table.
Warning warning_of(Cause cause, std::uint64_t count, std::string text);

// Whether strict refuses a run that earned `warning`.
bool is_strict_warning(const Warning& warning);

// Every warning the run earned, in the order they are printed, what to do
// first first: the byte-order hint, or else, where the spectrum's magnitudes
// reach zero or span more than 150 dB and no water level is on, a water level
// to try; then how many output words are not finite, then each cause in the
// input, then in the scaling. Every run (the tool's, the in-memory one, the
// pieces) lists its warnings through this one function, so the same words
// earn the same causes in the same order.
std::vector<Warning> run_warnings(const RunFacts& facts);

// The warning of an input that ends in a partial word, which the run ignores.
Warning trailing_partial_word(unsigned bytes);

// The note on the water level a run used: the level, the decibels it was
// asked for, and how many terms and real words it raised.
std::string water_level_note(double db, const WaterLevel& water, const WrittenSpectrum& written);

}  // namespace rodalume
