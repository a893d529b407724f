// The whole run in memory: the same steps as the pieces, over the spectrum's
// chunks on the options' threads, as the tool's file passes take them.
#include <string>

#include "argument_checks.h"
#include "arithmetic/kernel.h"
#include "options.h"
#include "pieces_data.h"
#include "rodalume.h"
#include "run_callbacks.h"
#include "runs/parallel_chunks.h"
#include "runs/spectrum_passes.h"
#include "runs/warnings.h"
#include "status_messages.h"
#include "summary.h"

using namespace rodalume;

namespace {

int fail_cancelled(const char* function) { return fail(RODALUME_ERROR_CANCELLED, function, "the run was cancelled"); }

}  // namespace

extern "C" rodalume_status rodalume_invert_with(const float* in, float* out, uint64_t words,
                                                const rodalume_options* options, const rodalume_callbacks* callbacks,
                                                rodalume_summary* summary) {
    const char* function = "rodalume_invert";
    return guarded(function, [&] {
        if (words < 2 || words % 2 != 0) {
            return fail(RODALUME_ERROR_WORDS, function, not_a_spectrum(words));
        }
        if (int status = check_run(in, out, words, 0, function)) return status;
        RunSettings asked;
        if (int status = check_options(options, function, asked)) return status;
        if (int status = check_callbacks(callbacks, function)) return status;

        RunCallbacks relay(callbacks);
        // Words in memory are native: the byte order is not used.
        PassSettings settings = pass_settings(asked);
        settings.swap_bytes = false;
        settings.words_done = relay.counter();
        settings.cancelled = relay.cancelled();
        // A pass in memory fails only when cancelled; a stop asked at a
        // pass's last progress call cancels as well, as in a file run.
        const auto ran = [&](const MaybeFailure& pass) {
            relay.phase_ended(!pass);
            return !pass && !relay.cancelled()->load();
        };
        // Before any word is written: `out` may be `in`.
        const ByteOrderSample first_words = first_words_sample(in, words);
        SpectrumScan scan;
        WrittenSpectrum written;
        // Unscaled and without a water level, no word depends on the peak:
        // one pass scans and writes, as a file run's does.
        const bool one_pass = asked.plan.unscaled && !asked.plan.water_level_db;
        relay.phase_started(1, one_pass ? 1 : 2, words);
        if (one_pass) {
            if (!ran(write_reciprocal_in_memory_in_one_pass(in, out, words, settings, scan, written))) {
                return fail_cancelled(function);
            }
        } else {
            if (!ran(scan_memory(in, words, settings, scan))) return fail_cancelled(function);
        }
        const PlanFacts plan{plan_reciprocal(scan, asked.plan), asked.plan, words};
        if (!one_pass) {
            relay.phase_started(2, 2, words);
            if (!ran(write_reciprocal_in_memory(in, out, words, plan.reciprocal, settings, written))) {
                return fail_cancelled(function);
            }
        }
        if (summary) {
            fill_summary(scan, plan, written, settings.kernel->name, pass_threads(settings, words), *summary,
                         byte_order_sample_of(scan, first_words));
        }
        return int{RODALUME_OK};
    });
}

extern "C" rodalume_status rodalume_invert(const float* in, float* out, uint64_t words, const rodalume_options* options,
                                           rodalume_summary* summary) {
    return rodalume_invert_with(in, out, words, options, nullptr, summary);
}
