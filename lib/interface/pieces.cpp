// The run in pieces: scan each, merge the scans, plan, apply the plan to each,
// merge the counts, summarize. Each piece is worked on the calling thread;
// the caller spreads pieces over threads, processes or machines.
#include <cstdint>
#include <string>
#include <utility>

#include "argument_checks.h"
#include "arithmetic/kernel.h"
#include "arithmetic/spectrum_steps.h"
#include "options.h"
#include "pieces_data.h"
#include "rodalume.h"
#include "status_messages.h"
#include "summary.h"

using namespace rodalume;

namespace {

// Why merged scans or counts do not make up one whole spectrum; empty when
// they do (but for the chance rodalume.h states).
std::string incompleteness(const Coverage& covered, const char* what) {
    const std::string merged = std::string("the merged ") + what;
    // The causes are tested in order, and the first one found is reported: no piece at offset 0,
    // that piece more than once, a word count differing from the span, and then coverage.
    if (covered.first_pairs == 0) return merged + " hold no piece at offset 0, with words 0 and 1";
    // first_pairs counts the merged pieces that held words 0 and 1, so 2 or more means the first
    // piece was merged again.
    if (covered.first_pairs > 1) {
        return merged + " hold the piece at offset 0 " + std::to_string(covered.first_pairs) + " times";
    }
    // For example, pieces [0,4) and [4,8) with the second merged twice give words 12 but end 8.
    if (covered.words != covered.end) {
        // Even counts never sum to UINT64_MAX: the count stuck there.
        const std::string words = covered.words == UINT64_MAX ? "2^64 or more" : std::to_string(covered.words);
        return merged + " hold " + words + " words but span " + std::to_string(covered.end) +
               ": a piece is missing or was merged twice";
    }
    // Counts can equal the span while still being wrong. For a 12-word spectrum, merging [0,4),
    // [8,12) and [8,12) again gives words 12 and end 12. covers_whole_spectrum tells this apart.
    if (!covers_whole_spectrum(covered)) {
        return merged + " hold as many words as they span, " + std::to_string(covered.end) +
               ", but not once each: a piece is missing and another was merged twice";
    }
    return "";
}

}  // namespace

// in is passed as both in and out to check_run, so the overlap test always passes and only the
// evenness, range and null tests apply to a scan.
extern "C" rodalume_status rodalume_scan_words(const float* in, uint64_t words, uint64_t offset, rodalume_scan* scan) {
    const char* function = "rodalume_scan_words";
    return guarded(function, [&] {
        if (!scan) return fail(RODALUME_ERROR_NULL, function, "scan is null");
        if (int status = check_run(in, in, words, offset, function)) return status;
        SpectrumScan part;
        // The cast cannot truncate, because check_run bounded words by SIZE_MAX / sizeof(float).
        scan_run(in, offset, static_cast<std::size_t>(words), best_kernel(), part);
        *scan = scan_data(part);
        return int{RODALUME_OK};
    });
}

// Both sides are checked by magic before decoding, and into is rewritten only after the merge, so
// a refused call leaves it as it was.
extern "C" rodalume_status rodalume_merge_scans(rodalume_scan* into, const rodalume_scan* part) {
    const char* function = "rodalume_merge_scans";
    return guarded(function, [&] {
        if (int status = check_data(into, function, "into")) return status;
        if (int status = check_data(part, function, "part")) return status;
        SpectrumScan merged = scan_of(*into);
        merge_spectrum_scans(merged, scan_of(*part));
        *into = scan_data(merged);
        return int{RODALUME_OK};
    });
}

extern "C" rodalume_status rodalume_plan_spectrum(const rodalume_scan* scan, const rodalume_options* options,
                                                  rodalume_plan* plan) {
    const char* function = "rodalume_plan_spectrum";
    return guarded(function, [&] {
        if (int status = check_data(scan, function, "scan")) return status;
        if (!plan) return fail(RODALUME_ERROR_NULL, function, "plan is null");
        RunSettings asked;
        if (int status = check_options(options, function, asked)) return status;
        const SpectrumScan whole = scan_of(*scan);
        // A plan is made only from scans that form exactly one whole spectrum. Its length is taken
        // from the scans' end.
        const std::string missing = incompleteness(whole.covered, "scans");
        if (!missing.empty()) return fail(RODALUME_ERROR_INCOMPLETE, function, missing);
        *plan = plan_data(PlanFacts{plan_reciprocal(whole, asked.plan), asked.plan, whole.covered.end});
        return int{RODALUME_OK};
    });
}

extern "C" rodalume_status rodalume_apply(const rodalume_plan* plan, const float* in, float* out, uint64_t words,
                                          uint64_t offset, rodalume_counts* counts) {
    const char* function = "rodalume_apply";
    return guarded(function, [&] {
        if (int status = check_data(plan, function, "plan")) return status;
        if (!counts) return fail(RODALUME_ERROR_NULL, function, "counts is null");
        if (int status = check_run(in, out, words, offset, function)) return status;
        const PlanFacts planned = plan_of(*plan);
        // The sum cannot wrap, because check_run refused offset > UINT64_MAX - words. For example,
        // on a plan of 8 words, 4 words at offset 6 reach 10 and are refused.
        if (offset + words > planned.words) {
            return fail(RODALUME_ERROR_WORDS, function,
                        std::to_string(words) + " words at offset " + std::to_string(offset) +
                            " reach past the end of the planned spectrum of " + std::to_string(planned.words) +
                            " words");
        }
        WrittenSpectrum written;
        // Each applied piece yields its own counts. These are merged with rodalume_merge_counts
        // and tested whole by rodalume_summarize.
        apply_run(in, out, offset, static_cast<std::size_t>(words), best_kernel(), planned.reciprocal, written);
        *counts = counts_data(written);
        return int{RODALUME_OK};
    });
}

extern "C" rodalume_status rodalume_merge_counts(rodalume_counts* into, const rodalume_counts* part) {
    const char* function = "rodalume_merge_counts";
    return guarded(function, [&] {
        if (int status = check_data(into, function, "into")) return status;
        if (int status = check_data(part, function, "part")) return status;
        WrittenSpectrum merged = counts_of(*into);
        // As with scans, into changes only once both sides have passed their magic checks.
        merge_written(merged, counts_of(*part));
        *into = counts_data(merged);
        return int{RODALUME_OK};
    });
}

extern "C" rodalume_status rodalume_summarize(const rodalume_scan* scan, const rodalume_plan* plan,
                                              const rodalume_counts* counts, rodalume_summary* summary) {
    const char* function = "rodalume_summarize";
    return guarded(function, [&] {
        if (int status = check_data(scan, function, "scan")) return status;
        if (int status = check_data(plan, function, "plan")) return status;
        if (int status = check_data(counts, function, "counts")) return status;
        if (!summary) return fail(RODALUME_ERROR_NULL, function, "summary is null");
        const SpectrumScan whole = scan_of(*scan);
        const PlanFacts planned = plan_of(*plan);
        const WrittenSpectrum written = counts_of(*counts);
        std::string missing = incompleteness(whole.covered, "scans");
        // The counts are tested only when the scans are whole, so a scan problem is the one
        // reported.
        if (missing.empty()) missing = incompleteness(written.covered, "counts");
        for (const auto& [what, end] :
             {std::make_pair("scans", whole.covered.end), std::make_pair("counts", written.covered.end)}) {
            // Each merged extent must then equal the plan's length, and the first mismatch is
            // reported, scans before counts. For example, on an 8-word plan, counts covering [0,6)
            // give "the merged counts span 6 words, the plan 8".
            if (missing.empty() && end != planned.words) {
                missing = std::string("the merged ") + what + " span " + std::to_string(end) + " words, the plan " +
                          std::to_string(planned.words);
            }
        }
        if (!missing.empty()) return fail(RODALUME_ERROR_INCOMPLETE, function, missing);
        // The pieces were worked by callers, so 0 threads is reported, with the name of the kernel
        // that scan_run and apply_run take here.
        fill_summary(whole, planned, written, best_kernel().name, 0, *summary);
        return int{RODALUME_OK};
    });
}

namespace {

// The words and end of merged scans or counts, `data` of `name` made into
// its coverage by `covered`.
template <class Data, class Covered>
rodalume_status extent(const Data* data, uint64_t* words, uint64_t* end, const char* function, const char* name,
                       Covered covered) {
    // Either output pointer may be null and is then skipped. When the magic check fails, neither
    // is written.
    return guarded(function, [&] {
        if (int status = check_data(data, function, name)) return status;
        const Coverage coverage = covered(*data);
        if (words) *words = coverage.words;
        if (end) *end = coverage.end;
        return int{RODALUME_OK};
    });
}

}  // namespace

// For a scan, words is the total counted across merged pieces, and end is one past the highest
// word scanned.
extern "C" rodalume_status rodalume_scan_extent(const rodalume_scan* scan, uint64_t* words, uint64_t* end) {
    return extent(scan, words, end, "rodalume_scan_extent", "scan",
                  [](const rodalume_scan& data) { return scan_of(data).covered; });
}

extern "C" rodalume_status rodalume_counts_extent(const rodalume_counts* counts, uint64_t* words, uint64_t* end) {
    return extent(counts, words, end, "rodalume_counts_extent", "counts",
                  [](const rodalume_counts& data) { return counts_of(data).covered; });
}

// Every output is optional. words is the whole spectrum's length recorded when the plan was made.
extern "C" rodalume_status rodalume_plan_figures(const rodalume_plan* plan, uint64_t* words, float* requested_factor,
                                                 float* peak, float* factor) {
    const char* function = "rodalume_plan_figures";
    return guarded(function, [&] {
        if (int status = check_data(plan, function, "plan")) return status;
        const PlanFacts planned = plan_of(*plan);
        if (words) *words = planned.words;
        if (requested_factor) *requested_factor = planned.request.requested_factor;
        if (peak) *peak = planned.reciprocal.peakout;
        if (factor) *factor = planned.reciprocal.final_factor;
        return int{RODALUME_OK};
    });
}

extern "C" rodalume_status rodalume_plan_water_level(const rodalume_plan* plan, int* on, double* db, float* value) {
    const char* function = "rodalume_plan_water_level";
    return guarded(function, [&] {
        if (int status = check_data(plan, function, "plan")) return status;
        const PlanFacts planned = plan_of(*plan);
        // on comes from the plan's own water level. db is set from the request only when that
        // level was on, so an off level reads as 0.
        if (on) *on = planned.reciprocal.water.on;
        if (db) *db = planned.request.water_level_db.value_or(0.0);
        // value reads 0 when the level is off, whatever the plan stores.
        if (value) *value = planned.reciprocal.water.on ? planned.reciprocal.water.level : 0.0f;
        return int{RODALUME_OK};
    });
}
