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
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

void fill_summary(const RunFacts& facts, const PlanRequest& request, const std::vector<Warning>& warnings,
                  const char* kernel, unsigned threads, rodalume_summary& summary) {
    summary = rodalume_summary{};
    summary.peak = facts.peakout;
    summary.factor = facts.final_factor;
    summary.water_level = facts.water.on;
    summary.water_level_db = request.water_level_db.value_or(0.0);
    summary.water_level_value = facts.water.level;
    summary.raised_terms = facts.written.raised_terms;
    summary.raised_real_words = facts.written.raised_real_words;
    if (request.water_level_db) {
        copy_text(summary.water_level_note, water_level_note(*request.water_level_db, facts.water, facts.written));
    }
    summary.nonfinite_words = facts.written.nonfinite_first_pair + facts.written.nonfinite_terms;
    for (const Warning& warning : warnings) {
        if (summary.warning_count == RODALUME_MAX_WARNINGS) break;
        rodalume_warning& entry = summary.warnings[summary.warning_count++];
        copy_text(entry.cause, warning.cause);
        entry.count = warning.count;
        entry.about = warning.about == WarningAbout::input ? RODALUME_ABOUT_INPUT : RODALUME_ABOUT_OUTPUT;
        copy_text(entry.text, warning.text);
    }
    copy_text(summary.kernel, kernel);
    summary.threads = threads;
}

void fill_summary(const SpectrumScan& scan, const PlanFacts& plan, const WrittenSpectrum& written,
                  const char* kernel, unsigned threads, rodalume_summary& summary,
                  std::optional<ByteOrderSample> byte_order_sample) {
    RunFacts facts;
    facts.scan = scan;
    set_plan_facts(facts, plan.request, plan.reciprocal);
    facts.written = written;
    facts.byte_order_sample = byte_order_sample;
    facts.words_from = WordsFrom::memory;
    fill_summary(facts, plan.request, run_warnings(facts), kernel, threads, summary);
}

}  // namespace rodalume
