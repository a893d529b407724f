#include "file_run.h"

#include <algorithm>
#include <vector>

#include "arithmetic/kernel.h"
#include "files/output_file.h"
#include "output_refusals.h"
#include "parallel_chunks.h"
#include "spectrum_passes.h"

namespace rodalume {

namespace {

bool is_cancelled(const FileRunRequest& request) { return request.cancelled && request.cancelled->load(); }

// Opens `output` at `path`, refusing a terminal, and tells the observer.
MaybeFailure open_output(const std::string& path, OutputFile& output, bool sync, FileRunObserver& observer) {
    if (auto failure = create_output(path, output, sync)) return failure;
    if (auto refused = refused_terminal(output)) return refused;
    observer.output_opened();
    return std::nullopt;
}

// The run once the output is open: the input, the passes and the commit.
MaybeFailure run_passes(const FileRunRequest& request, OutputFile& output, FileRunObserver& observer,
                        FileRunResult& result) {
    SpectrumInput input;
    observer.phase_started(0, 0, 0);
    const MaybeFailure counting_failure =
        count_fft(request.input, input, SpoolSettings{observer.counter(), request.temporary_names, request.cancelled});
    observer.phase_ended(!counting_failure);
    if (counting_failure) return counting_failure;
    result.input_path = input.path;
    if (auto refused = writing_into_input(output, input)) return refused;
    result.words = input.words;
    result.trailing_bytes = input.trailing_bytes;
    observer.input_counted(input);
    if (input.words < 2 || input.words % 2 != 0) {
        return Failure{FailureKind::input, input.path, not_a_spectrum(input.words)};
    }

    PassSettings settings = pass_settings(request.settings);
    settings.words_done = observer.counter();
    settings.cancelled = request.cancelled;
    // The byte-order hint weighs words that pass 1 loaded and pass 2 found
    // unchanged, not a later read that could differ or fail.
    ByteOrderSample first_words;
    settings.first_chunk = [&](const float* words, std::size_t n) { first_words = first_words_sample(words, n); };
    // Looked at between the steps, whatever the passes look at within them.
    const auto stop_if_cancelled = [&](MaybeFailure& failure) {
        if (!failure && is_cancelled(request)) failure = cancelled_failure(output.path);
    };
    result.kernel = settings.kernel->name;
    RunFacts& facts = result.facts;
    facts.read_in_host_order = !settings.swap_bytes;
    PassRecord record;
    MaybeFailure failure;
    stop_if_cancelled(failure);
    // Unscaled and without a water level, no word depends on the peak: one
    // pass reads, computes and writes them, and the plan comes after it.
    const PlanRequest& asked = request.settings.plan;
    const bool one_pass = asked.unscaled && !asked.water_level_db;
    const auto take_plan = [&] {
        const SpectrumReciprocal plan = plan_reciprocal(facts.scan, asked);
        set_plan_facts(facts, asked, plan);
        observer.planned(plan);
    };
    const int passes = one_pass ? 1 : 2;
    if (!failure) {
        observer.phase_started(1, passes, input.words);
        // Within the pass, where progress ticks: a FIFO's reader is waited for here.
        failure = reserve_output_space(output, input.words * word_bytes);
        if (!failure) {
            failure = one_pass
                          ? write_reciprocal_in_one_pass(input, output, settings, facts.scan, record, facts.written)
                          : scan_spectrum(input, settings, facts.scan, record);
        }
        observer.phase_ended(!failure);
        stop_if_cancelled(failure);
    }
    if (!failure) take_plan();
    stop_if_cancelled(failure);
    if (!failure && !one_pass) {
        observer.phase_started(2, passes, input.words);
        failure = write_reciprocal(input, output, facts.final_factor, facts.water, settings, record, facts.written);
        observer.phase_ended(!failure);
        stop_if_cancelled(failure);
    }
    result.threads_run = record.threads_run;
    // Before the commit, so that a caller may stop what it shows meanwhile.
    observer.passes_done();
    stop_if_cancelled(failure);
    if (failure) return failure;

    facts.byte_order_sample = byte_order_sample_of(facts.scan, first_words);
    result.warnings = run_warnings(facts);
    if (request.settings.strict) {
        const auto against = std::count_if(result.warnings.begin(), result.warnings.end(), is_strict_warning);
        if (against != 0) {
            return Failure{FailureKind::strict, output.path,
                           "not replaced, as strict asks: " +
                               counted(static_cast<std::uint64_t>(against), "warning says", "warnings say") +
                               " the output is unusable"};
        }
    }
    // Checked last, once the words are flushed: the input is written at no
    // moment between its opening and the output in place, as far as the
    // system tells.
    if (auto commit_failure = commit_output(output, [&] { return check_input_unchanged(input); })) {
        return commit_failure;
    }
    observer.output_in_place();
    return std::nullopt;
}

}  // namespace

MaybeFailure run_file(const FileRunRequest& request, FileRunObserver& observer, FileRunResult& result) {
    result = FileRunResult{};
    result.input_path = request.input == "-" ? "standard input" : request.input;
    result.output_path = request.output;
    if (auto refused = mixing_with_printed_lines(request.output)) return refused;
    // The output is opened first: a terminal is refused before anything is
    // read, and a temporary output that has no name costs nothing if the
    // input then fails.
    OutputFile output(request.temporary_names);
    output.cancelled = request.cancelled;
    if (auto failure = open_output(request.output, output, request.settings.sync, observer)) return failure;
    MaybeFailure failure = run_passes(request, output, observer, result);
    // However a stop is found (between the steps, at a tick within a pass or
    // in a wait), it is told in one wording, about the output left alone.
    if (failure && failure->kind == FailureKind::cancelled) failure = cancelled_failure(output.path);
    if (failure) abandon_output(output);
    return failure;
}

MaybeFailure write_words_file(const std::string& path, const float* words, std::uint64_t n, ByteOrder byte_order,
                              FileRunObserver& observer, TemporaryNames* names, const std::atomic<bool>* cancelled) {
    if (auto refused = mixing_with_printed_lines(path)) return refused;
    OutputFile output(names);
    output.cancelled = cancelled;
    if (auto failure = open_output(path, output, false, observer)) return failure;
    const auto stopped = [&] { return cancelled && cancelled->load(); };
    std::atomic<std::uint64_t>* counter = observer.counter();
    const bool swap = byte_order_differs(byte_order);
    std::vector<float> swapped(swap ? static_cast<std::size_t>(std::min<std::uint64_t>(n, chunk_words)) : 0);
    observer.phase_started(1, 1, n);
    MaybeFailure failure = reserve_output_space(output, n * word_bytes);
    for (std::uint64_t first = 0; !failure && !stopped() && first < n; first += chunk_words) {
        const auto some = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_words, n - first));
        const float* from = words + first;
        if (swap) {
            swap_word_bytes(from, swapped.data(), some);
            from = swapped.data();
        }
        failure = save_fft(output, first, some, from);
        if (counter) counter->fetch_add(some, std::memory_order_relaxed);
    }
    observer.phase_ended(!failure && !stopped());
    observer.passes_done();
    if (!failure && stopped()) failure = cancelled_failure(path);
    if (!failure) failure = commit_output(output);
    if (failure) {
        abandon_output(output);
        return failure;
    }
    observer.output_in_place();
    return std::nullopt;
}

}  // namespace rodalume
