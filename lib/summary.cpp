#include "summary.h"

#include <cstring>
#include <string>
#include <vector>

#include "warnings.h"

namespace rodalume_library {

namespace {

// Copies `text` into a fixed field, cut short if it must be, always ended.
template <std::size_t size>
void copy_text(char (&field)[size], const std::string& text) {
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

void fill_summary(const rodalume::SpectrumScan& scan, const PlanFacts& plan, const rodalume::WrittenSpectrum& written,
                  const char* kernel, unsigned threads, rodalume_summary& summary) {
    summary = rodalume_summary{};
    const rodalume::SpectrumReciprocal& reciprocal = plan.reciprocal;
    summary.peak = reciprocal.peakout;
    summary.factor = reciprocal.norm;
    summary.water_level = reciprocal.water.on;
    summary.water_level_db = plan.request.water_level_db.value_or(0.0);
    summary.water_level_value = reciprocal.water.level;
    summary.raised_terms = written.raised_terms;
    summary.raised_real_words = written.raised_real_words;
    if (plan.request.water_level_db) {
        copy_text(summary.water_level_note,
                  rodalume::water_level_note(*plan.request.water_level_db, reciprocal.water, written));
    }
    summary.nonfinite_words = written.nonfinite_first_pair + written.nonfinite_terms;

    rodalume::RunFacts facts;
    facts.scan = scan;
    // An unscaled run asks for no factor, so none of the factor's warnings.
    if (!plan.request.unscaled) facts.factor = plan.request.factor;
    facts.peakout = reciprocal.peakout;
    facts.final_norm = reciprocal.norm;
    facts.water = reciprocal.water;
    facts.written = written;
    // The byte-order hint is left out: it speaks of files and of the tool's
    // --byte-order, and words in memory have no byte order to mistake.
    for (const rodalume::Warning& warning : rodalume::run_warnings(facts)) {
        if (summary.warning_count == RODALUME_MAX_WARNINGS) break;
        rodalume_warning& entry = summary.warnings[summary.warning_count++];
        copy_text(entry.cause, warning.cause);
        entry.count = warning.count;
        entry.about = warning.about == rodalume::WarningAbout::input ? RODALUME_ABOUT_INPUT : RODALUME_ABOUT_OUTPUT;
        copy_text(entry.text, warning.text);
    }
    copy_text(summary.kernel, kernel);
    summary.threads = threads;
}

}  // namespace rodalume_library
