/*
 * Turns a run's facts and warnings into the fixed-size C summary, and answers questions about the
 * cause table through the C interface. The overload for a spectrum in memory builds RunFacts from
 * the scan, plan and written counts. It derives the warnings with run_warnings() and then hands
 * everything to the general overload. The general overload zeroes the struct and copies the
 * figures, the water-level note, at most RODALUME_MAX_WARNINGS warnings and the kernel name. The
 * static_asserts tie the header's cause numbers to Cause, so casting a warning's code to
 * rodalume_cause keeps its number.
 */
#include "summary.h"

#include <cstring>
#include <string>
#include <vector>

#include "runs/warnings.h"

namespace rodalume {

namespace {

// Copies `text` into a fixed field, cut short if it must be, always ended.
template <std::size_t size>
void copy_text(char (&field)[size], const std::string& text) {
    // Copies the whole text if it is shorter than the field, else size - 1 bytes so the terminator
    // fits: with a field of 8, a 10-byte or an 8-byte text copies 7 bytes and sets field[7], and a
    // 7-byte text also copies 7.
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Native, and any value outside the listed cases, falls past the switch to
// RODALUME_BYTE_ORDER_NATIVE.
rodalume_byte_order byte_order_of(ByteOrder order) {
    switch (order) {
        case ByteOrder::big: return RODALUME_BYTE_ORDER_BIG;
        case ByteOrder::little: return RODALUME_BYTE_ORDER_LITTLE;
        case ByteOrder::native: break;
    }
    return RODALUME_BYTE_ORDER_NATIVE;
}

}  // namespace

// The header's numbers are the table's.
static_assert(static_cast<int>(Cause::trailing_partial_word) == RODALUME_CAUSE_TRAILING_PARTIAL_WORD);
static_assert(static_cast<int>(Cause::byte_order) == RODALUME_CAUSE_BYTE_ORDER);
static_assert(static_cast<int>(Cause::water_level_suggested) == RODALUME_CAUSE_WATER_LEVEL_SUGGESTED);
static_assert(static_cast<int>(Cause::nonfinite_output) == RODALUME_CAUSE_NONFINITE_OUTPUT);
static_assert(static_cast<int>(Cause::zero_terms) == RODALUME_CAUSE_ZERO_TERMS);
static_assert(static_cast<int>(Cause::tiny_terms) == RODALUME_CAUSE_TINY_TERMS);
static_assert(static_cast<int>(Cause::huge_terms) == RODALUME_CAUSE_HUGE_TERMS);
static_assert(static_cast<int>(Cause::nan_words) == RODALUME_CAUSE_NAN_WORDS);
static_assert(static_cast<int>(Cause::infinite_words) == RODALUME_CAUSE_INFINITE_WORDS);
static_assert(static_cast<int>(Cause::first_word) == RODALUME_CAUSE_FIRST_WORD);
static_assert(static_cast<int>(Cause::second_word) == RODALUME_CAUSE_SECOND_WORD);
static_assert(static_cast<int>(Cause::infinite_peak) == RODALUME_CAUSE_INFINITE_PEAK);
static_assert(static_cast<int>(Cause::zero_factor) == RODALUME_CAUSE_ZERO_FACTOR);
static_assert(static_cast<int>(Cause::factor_not_finite) == RODALUME_CAUSE_FACTOR_NOT_FINITE);
static_assert(static_cast<int>(Cause::final_factor_zero) == RODALUME_CAUSE_FINAL_FACTOR_ZERO);
static_assert(static_cast<int>(Cause::final_factor_not_finite) == RODALUME_CAUSE_FINAL_FACTOR_NOT_FINITE);
static_assert(static_cast<int>(Cause::second_word_overflows) == RODALUME_CAUSE_SECOND_WORD_OVERFLOWS);
static_assert(static_cast<int>(Cause::output_underflow) == RODALUME_CAUSE_OUTPUT_UNDERFLOW);

void fill_summary(const RunFacts& facts, const PlanRequest& request, const std::vector<Warning>& warnings,
                  const char* kernel, unsigned threads, rodalume_summary& summary) {
    // Zeroing first means whatever is not set below reads as zero or an empty string: the note
    // when no water level was asked, the unused warning slots and their counts.
    summary = rodalume_summary{};
    summary.peak = facts.peakout;
    summary.factor = facts.final_factor;
    summary.water_level = facts.water.on;
    // Reads 0.0 when the request asked for no water level; the water_level flag above comes from
    // the facts, not the request.
    summary.water_level_db = request.water_level_db.value_or(0.0);
    summary.water_level_value = facts.water.level;
    summary.raised_terms = facts.written.raised_terms;
    summary.raised_real_words = facts.written.raised_real_words;
    if (request.water_level_db) {
        copy_text(summary.water_level_note, water_level_note(*request.water_level_db, facts.water, facts.written));
    }
    // Counts non-finite output words from both the first pair and the terms.
    summary.nonfinite_words = facts.written.nonfinite_first_pair + facts.written.nonfinite_terms;
    for (const Warning& warning : warnings) {
        // Warnings past RODALUME_MAX_WARNINGS are dropped, so warning_count never exceeds the
        // array; those kept stay in the order given.
        if (summary.warning_count == RODALUME_MAX_WARNINGS) break;
        rodalume_warning& entry = summary.warnings[summary.warning_count++];
        copy_text(entry.cause, warning.cause);
        entry.count = warning.count;
        entry.about = warning.about == WarningAbout::input ? RODALUME_ABOUT_INPUT : RODALUME_ABOUT_OUTPUT;
        // The cast keeps the number, and the static_asserts above check that number for each
        // listed cause.
        entry.code = static_cast<rodalume_cause>(warning.code);
        copy_text(entry.text, warning.text);
        entry.remedy_water_level_db = warning.remedy_water_level_db;
        entry.remedy_byte_order = byte_order_of(warning.remedy_byte_order);
    }
    // `kernel` must point at a C string, since it becomes a std::string; a long name is cut to
    // fit.
    copy_text(summary.kernel, kernel);
    summary.threads = threads;
}

// Builds the facts a run from memory would have, so that run_warnings() judges this spectrum the
// same way as a file run.
void fill_summary(const SpectrumScan& scan, const PlanFacts& plan, const WrittenSpectrum& written, const char* kernel,
                  unsigned threads, rodalume_summary& summary, std::optional<ByteOrderSample> byte_order_sample) {
    RunFacts facts;
    facts.scan = scan;
    set_plan_facts(facts, plan.request, plan.reciprocal);
    facts.written = written;
    facts.byte_order_sample = byte_order_sample;
    facts.words_from = WordsFrom::memory;
    fill_summary(facts, plan.request, run_warnings(facts), kernel, threads, summary);
}

}  // namespace rodalume

// The table of causes, read through the C interface.
using namespace rodalume;

// Unknown causes give null, since cause_facts() then has no entry.
extern "C" const char* rodalume_cause_id(int cause) {
    const CauseFacts* facts = cause_facts(cause);
    return facts ? facts->id : nullptr;
}

// Returns -1 for an unknown cause, which is neither about the input nor about the output.
extern "C" int rodalume_cause_about(int cause) {
    const CauseFacts* facts = cause_facts(cause);
    if (!facts) return -1;
    return facts->about == WarningAbout::input ? RODALUME_ABOUT_INPUT : RODALUME_ABOUT_OUTPUT;
}

// Yields 1 only for a known cause marked strict, else 0.
extern "C" int rodalume_cause_strict(int cause) {
    const CauseFacts* facts = cause_facts(cause);
    return facts && facts->strict;
}

// An unknown cause and a cause without a remedy both give RODALUME_REMEDY_NONE.
extern "C" int rodalume_cause_remedy(int cause) {
    const CauseFacts* facts = cause_facts(cause);
    if (!facts) return RODALUME_REMEDY_NONE;
    switch (facts->remedy) {
        case Remedy::water_level: return RODALUME_REMEDY_WATER_LEVEL;
        case Remedy::byte_order: return RODALUME_REMEDY_BYTE_ORDER;
        case Remedy::none: break;
    }
    return RODALUME_REMEDY_NONE;
}
