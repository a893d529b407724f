#include "warnings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace rodalume {

namespace {

// Magnitudes whose squares leave single precision's normal range: below
// sqrt(FLT_MIN) = 2^-63 they underflow, from 2^64 they overflow.
constexpr unsigned first_safe_exponent = 127 - 63;
constexpr unsigned first_overflowing_exponent = 127 + 64;

std::uint32_t bits_of(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

std::uint32_t swapped(std::uint32_t bits) { return __builtin_bswap32(bits); }

bool degenerate_bits(std::uint32_t bits) {
    const std::uint32_t exponent = bits >> 23 & 0xffu;
    const bool zero = (bits & 0x7fffffffu) == 0;
    return !zero && (exponent < first_safe_exponent || exponent >= first_overflowing_exponent);
}

// Whether the input holds degenerate words, so that a byte-order sample is
// worth taking.
bool input_is_degenerate(const SpectrumScan& scan) {
    const TermsScan& terms = scan.terms;
    return terms.zero_terms != 0 || terms.tiny_terms != 0 || terms.huge_terms != 0 || terms.nan_words != 0 ||
           terms.infinite_words != 0 || scan.first_word == 0.0f || scan.second_word == 0.0f ||
           degenerate_bits(bits_of(scan.first_word)) || degenerate_bits(bits_of(scan.second_word));
}

// How many of a spectrum's first words a byte-order sample counts: at most
// byte_order_sample_max_words of the first chunk, which a pass loads in one go.
std::size_t byte_order_sample_words(std::uint64_t words) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(words, byte_order_sample_max_words));
}

// Why a real word of the first pair has no finite reciprocal; empty when it has one.
std::string real_word_fault(float word, const WaterLevel& water) {
    if (std::isfinite(reciprocal_real(word, water))) return "";
    if (std::isnan(word)) return "is NaN";
    if (word == 0.0f) return "is zero";
    return "is too small to invert";
}

constexpr WarningAbout input = WarningAbout::input;
constexpr WarningAbout output = WarningAbout::output;

// The one table of the causes, in the order of their numbers.
constexpr CauseFacts cause_table[] = {
    {Cause::trailing_partial_word, "trailing_partial_word", input, false, Remedy::none},
    {Cause::byte_order, "byte_order", input, true, Remedy::byte_order},
    {Cause::water_level_suggested, "water_level_suggested", input, false, Remedy::water_level},
    {Cause::nonfinite_output, "nonfinite_output", output, true, Remedy::none},
    {Cause::zero_terms, "zero_terms", input, false, Remedy::none},
    {Cause::tiny_terms, "tiny_terms", input, false, Remedy::none},
    {Cause::huge_terms, "huge_terms", input, false, Remedy::none},
    {Cause::nan_words, "nan_words", input, false, Remedy::none},
    {Cause::infinite_words, "infinite_words", input, false, Remedy::none},
    {Cause::first_word, "first_word", input, false, Remedy::none},
    {Cause::second_word, "second_word", input, false, Remedy::none},
    {Cause::infinite_peak, "infinite_peak", output, true, Remedy::none},
    {Cause::zero_factor, "zero_factor", output, true, Remedy::none},
    {Cause::factor_not_finite, "factor_not_finite", output, true, Remedy::none},
    {Cause::final_factor_zero, "final_factor_zero", output, true, Remedy::none},
    {Cause::final_factor_not_finite, "final_factor_not_finite", output, true, Remedy::none},
    {Cause::second_word_overflows, "second_word_overflows", output, true, Remedy::none},
    {Cause::output_underflow, "output_underflow", output, true, Remedy::none},
};

constexpr bool table_in_order() {
    int number = 1;
    for (const CauseFacts& facts : cause_table) {
        if (static_cast<int>(facts.cause) != number++) return false;
    }
    return true;
}
static_assert(table_in_order(), "cause_table must hold every cause once, in the order of their numbers");

class WarningList {
public:
    void add(Cause cause, std::uint64_t count, std::string text) {
        list_.push_back(warning_of(cause, count, std::move(text)));
    }
    void add(Warning warning) { list_.push_back(std::move(warning)); }
    bool empty() const { return list_.empty(); }
    std::vector<Warning> take() { return std::move(list_); }

private:
    std::vector<Warning> list_;
};

void add_input_causes(const RunFacts& facts, WarningList& warnings) {
    const SpectrumScan& scan = facts.scan;
    const TermsScan& terms = scan.terms;
    const WaterLevel& water = facts.water;
    // The water level raises every zero term, and every tiny one when it
    // stands above them; what it raised is no longer degenerate.
    if (terms.zero_terms != 0 && !(water.on && water.level > 0.0f)) {
        warnings.add(
            Cause::zero_terms, terms.zero_terms,
            counted(terms.zero_terms, "zero term", "zero terms") + " (both parts zero), whose reciprocal is infinite");
    }
    if (terms.tiny_terms != 0 && !(water.on && water.level > 0x1p-63f)) {
        warnings.add(Cause::tiny_terms, terms.tiny_terms,
                     counted(terms.tiny_terms, "term", "terms") +
                         " too small for single-precision squares (|z| below about 1.1e-19), whose "
                         "reciprocal is inexact or infinite");
    }
    if (terms.huge_terms != 0) {
        warnings.add(Cause::huge_terms, terms.huge_terms,
                     counted(terms.huge_terms, "term", "terms") +
                         " too large for single-precision squares (|z| above about 1.8e19), whose "
                         "reciprocal comes out as 0");
    }
    const std::uint64_t nan_words = terms.nan_words + std::isnan(scan.first_word) + std::isnan(scan.second_word);
    if (nan_words != 0) {
        warnings.add(Cause::nan_words, nan_words, counted(nan_words, "input word is", "input words are") + " NaN");
    }
    const std::uint64_t infinite_words =
        terms.infinite_words + std::isinf(scan.first_word) + std::isinf(scan.second_word);
    if (infinite_words != 0) {
        warnings.add(Cause::infinite_words, infinite_words,
                     counted(infinite_words, "input word is", "input words are") + " infinite");
    }
    const std::string first = real_word_fault(scan.first_word, water);
    if (!first.empty()) {
        warnings.add(Cause::first_word, 1,
                     "the first word " + first +
                         (std::isnan(scan.first_word) ? ", which makes the peak NaN"
                                                      : ": its reciprocal, and so the peak, is infinite"));
    }
    const std::string second = real_word_fault(scan.second_word, water);
    if (!second.empty()) {
        warnings.add(
            Cause::second_word, 1,
            "the second word " + second + (std::isnan(scan.second_word) ? "" : ": its reciprocal is infinite"));
    }
}

void add_scaling_causes(const RunFacts& facts, WarningList& warnings) {
    if (std::isinf(facts.peakout)) warnings.add(Cause::infinite_peak, 1, "the peak magnitude is infinite");
    const std::optional<float>& requested = facts.requested_factor;
    const bool requested_finite = !requested || std::isfinite(*requested);
    if (requested && *requested == 0.0f) warnings.add(Cause::zero_factor, 1, "the factor given is 0");
    if (!requested_finite) {
        warnings.add(Cause::factor_not_finite, 1,
                     std::string("the factor given is ") + (std::isnan(*requested) ? "NaN" : "infinite"));
    }
    if (facts.final_factor == 0.0f) {
        warnings.add(Cause::final_factor_zero, 1, "the final factor is 0: every output word is zero or NaN");
    }
    if (!std::isfinite(facts.final_factor) && requested_finite) {
        std::string text = std::string("the final factor is ") + (std::isnan(facts.final_factor) ? "NaN" : "infinite");
        if (std::isnan(facts.peakout)) {
            text += ", as the peak is NaN";
        } else if (facts.peakout == 0.0f) {
            text += ", as the peak is 0 (no term or first word with a finite, nonzero reciprocal)";
        } else {
            text += ": the factor given is too large for the peak";
        }
        warnings.add(Cause::final_factor_not_finite, 1, text);
    }
    const float second = reciprocal_real(facts.scan.second_word, facts.water);
    if (std::isfinite(second) && std::isfinite(facts.final_factor) && !std::isfinite(second * facts.final_factor)) {
        warnings.add(Cause::second_word_overflows, 1,
                     "the second word's reciprocal overflows once scaled (the second word is not weighed in "
                     "the peak)");
    }
}

// The largest and the smallest magnitude of the output's nonzero, finite
// words before scaling, as far as the scan and the plan tell them: the peak,
// the reciprocals of the largest term magnitude and of the two real words.
// Words much smaller than their term's magnitude (a part near zero) are not
// weighed: they say nothing about the scaling.
struct ReciprocalRange {
    float largest = 0.0f;
    float smallest = INFINITY;
    void fold(float magnitude) {
        if (!(magnitude > 0.0f) || std::isinf(magnitude)) return;
        largest = std::max(largest, magnitude);
        smallest = std::min(smallest, magnitude);
    }
};

// Output words scaled below single precision's normal range keep fewer
// significant bits, or none: a final factor that takes the output's largest
// magnitude there leaves every word zero or subnormal, and one that takes the
// smallest there loses the terms the filter passes best, those a
// deconvolution needs most. Both are judged from the plan, not per word, so
// the passes stay as they are. A final factor of 0 or not finite is warned
// about already.
void add_output_underflow(const RunFacts& facts, WarningList& warnings) {
    const float final_factor = facts.final_factor;
    if (final_factor == 0.0f || !std::isfinite(final_factor)) return;
    ReciprocalRange range;
    range.fold(facts.peakout);
    // Terms whose magnitude overflows are not finite and not counted, so
    // this is the smallest of the terms' nonzero reciprocals.
    if (facts.scan.terms.max_finite_magden > 0.0f) range.fold(1.0f / facts.scan.terms.max_finite_magden);
    for (const float word : {facts.scan.first_word, facts.scan.second_word}) {
        range.fold(std::fabs(reciprocal_real(word, facts.water)));
    }
    if (range.largest == 0.0f) return;
    const float largest = std::fabs(range.largest * final_factor);
    const float smallest = std::fabs(range.smallest * final_factor);
    if (smallest >= FLT_MIN) return;
    char text[200];
    if (largest < FLT_MIN) {
        std::snprintf(text, sizeof text,
                      "every output word is zero or subnormal: the final factor scales the largest magnitude to "
                      "%.2g, below single precision's normal range (from about 1.2e-38)",
                      static_cast<double>(largest));
    } else {
        std::snprintf(text, sizeof text,
                      "the smallest output magnitudes are zero or subnormal: the final factor scales the smallest "
                      "to %.2g, below single precision's normal range (from about 1.2e-38), where words lose "
                      "precision",
                      static_cast<double>(smallest));
    }
    warnings.add(Cause::output_underflow, 1, text);
}

void add_byte_order_hint(const RunFacts& facts, WarningList& warnings) {
    if (!facts.byte_order_sample) return;
    const ByteOrderSample& sample = *facts.byte_order_sample;
    // At least a quarter of the nonzero words degenerate as read, and four
    // times fewer swapped. Words in the right order, swapped, are degenerate
    // about half the time, so a spectrum read correctly never meets the second
    // condition.
    if (sample.degenerate == 0 || sample.degenerate * 4 < sample.nonzero ||
        sample.degenerate_swapped * 4 > sample.degenerate)
        return;
    Warning hint = warning_of(Cause::byte_order, sample.degenerate,
                              std::to_string(sample.degenerate) + " of the first " + std::to_string(sample.words) +
                                  " words are NaN, infinite or out of range for single-precision squares, and "
                                  "would not be in the other byte order");
    // Words in memory are read in the host's order.
    const bool host_is_little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    const bool read_as_little = host_is_little == (facts.words_from == WordsFrom::memory || facts.read_in_host_order);
    hint.remedy_byte_order = read_as_little ? ByteOrder::big : ByteOrder::little;
    warnings.add(std::move(hint));
}

// The decibels between the largest finite magnitude of the spectrum and the
// smallest that the peak weighs (the terms' and the first word's; the second
// word is not weighed). Infinite when that smallest one is zero or its square
// underflows to zero; 0 when there is nothing finite to compare.
double magnitude_span_db(const SpectrumScan& scan) {
    float largest = scan.terms.max_finite_magden;
    float smallest = scan.terms.min_magden;
    for (const float word : {scan.first_word, scan.second_word}) {
        if (std::isfinite(word)) largest = std::max(largest, std::fabs(word));
    }
    if (std::isfinite(scan.first_word)) smallest = std::min(smallest, std::fabs(scan.first_word));
    if (!(smallest <= largest) || largest == 0.0f) return 0.0;
    if (smallest == 0.0f) return INFINITY;
    return 20.0 * std::log10(static_cast<double>(largest) / static_cast<double>(smallest));
}

// Beyond this span the smallest magnitudes are far below any measurement's
// noise, and their reciprocals dominate the peak: the output is scaled for
// them alone.
constexpr double wide_span_db = 150.0;

// A level the user can start from. A span this wide comes from a stopband,
// whose depth the filter's design sets, not the noise: no level follows from
// the span. The level that deconvolves best lies between the bottom of the
// passband and the recording's noise floor; 25 dB below the largest
// magnitude came within 2.7 dB of the best output SNR for steep lowpass
// filters and band-limited filters with echoes, and within 3.4 dB for a
// Gaussian blur, at recording SNRs of 50 to 70 dB
// (bench/water_level_study.py); 120 dB, the level suggested before, was 37
// to 90 dB worse. An infinite span comes from exact
// zeros, the bands a filter does not pass: 60 dB, well above rounding noise,
// so that those bands come out at most a thousand times the reciprocal of the
// largest magnitude.
double suggested_water_level_db(double span_db) { return std::isinf(span_db) ? 60.0 : 25.0; }

// Any spectrum that spans that much, and has no water level, gets the
// suggestion: its plain inverse is mostly amplified noise.
void add_water_level_suggestion(const RunFacts& facts, WarningList& warnings) {
    if (facts.water.on) return;
    const double span_db = magnitude_span_db(facts.scan);
    if (!(span_db > wide_span_db)) return;
    const std::string why = std::isinf(span_db) ? "the smallest magnitude is zero or too small to square"
                                                : "the smallest magnitude lies " +
                                                      std::to_string(std::lround(span_db)) + " dB below the largest";
    Warning suggestion = warning_of(Cause::water_level_suggested, 1, why);
    suggestion.remedy_water_level_db = suggested_water_level_db(span_db);
    warnings.add(std::move(suggestion));
}

}  // namespace

const CauseFacts* cause_facts(int cause) {
    if (cause < 1 || cause > static_cast<int>(std::size(cause_table))) return nullptr;
    return &cause_table[cause - 1];
}

Warning warning_of(Cause cause, std::uint64_t count, std::string text) {
    const CauseFacts& facts = *cause_facts(static_cast<int>(cause));
    return Warning{cause, facts.id, count, facts.about, std::move(text)};
}

bool is_strict_warning(const Warning& warning) { return cause_facts(static_cast<int>(warning.code))->strict; }

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string not_a_spectrum(std::uint64_t words) {
    return counted(words, "word does", "words do") + " not form a spectrum (an even count of at least 2 is needed)";
}

void sample_byte_order(const float* words, std::size_t n, ByteOrderSample& sample) {
    sample.words += n;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t bits = bits_of(words[k]);
        sample.nonzero += (bits & 0x7fffffffu) != 0;
        sample.degenerate += degenerate_bits(bits);
        sample.degenerate_swapped += degenerate_bits(swapped(bits));
    }
}

void set_plan_facts(RunFacts& facts, const PlanRequest& request, const SpectrumReciprocal& plan) {
    facts.requested_factor.reset();
    if (!request.unscaled) facts.requested_factor = request.requested_factor;
    facts.peakout = plan.peakout;
    facts.final_factor = plan.final_factor;
    facts.water = plan.water;
}

ByteOrderSample first_words_sample(const float* spectrum, std::uint64_t words) {
    ByteOrderSample sample;
    sample_byte_order(spectrum, byte_order_sample_words(words), sample);
    return sample;
}

std::optional<ByteOrderSample> byte_order_sample_of(const SpectrumScan& scan, const ByteOrderSample& sample) {
    if (!input_is_degenerate(scan)) return std::nullopt;
    return sample;
}

std::vector<Warning> run_warnings(const RunFacts& facts) {
    WarningList hints;
    add_byte_order_hint(facts, hints);
    WarningList causes;
    const WrittenSpectrum& written = facts.written;
    const std::uint64_t nonfinite = written.nonfinite_first_pair + written.nonfinite_terms;
    if (nonfinite != 0) {
        causes.add(Cause::nonfinite_output, nonfinite,
                   counted(nonfinite, "output word is", "output words are") + " not finite");
    }
    add_input_causes(facts, causes);
    add_scaling_causes(facts, causes);
    add_output_underflow(facts, causes);
    // Words read in the wrong byte order have no span worth reading.
    if (hints.empty()) add_water_level_suggestion(facts, hints);
    std::vector<Warning> ordered = hints.take();
    for (Warning& cause : causes.take()) ordered.push_back(std::move(cause));
    return ordered;
}

Warning trailing_partial_word(unsigned bytes) {
    return warning_of(Cause::trailing_partial_word, bytes,
                      "ignored a trailing partial word of " + counted(bytes, "byte", "bytes"));
}

std::string water_level_note(double db, const WaterLevel& water, const WrittenSpectrum& written) {
    char level[128];
    std::snprintf(level, sizeof level, "water level %.6g (%g dB below the largest magnitude)",
                  static_cast<double>(water.level), db + 0.0);  // + 0.0: -0 reads "0"
    return std::string(level) + ": raised " + counted(written.raised_terms, "term", "terms") + " and " +
           counted(written.raised_real_words, "real word", "real words");
}

}  // namespace rodalume
