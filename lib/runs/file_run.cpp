#include "file_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "arithmetic/kernel.h"
#include "files/output_file.h"
#include "parallel_chunks.h"
#include "spectrum_passes.h"

namespace rodalume {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether writing the spectrum to `path` would mix it with the lines a
// program prints: "-", which names standard output by custom, or any name of
// the file it is. /dev/null is exempt: there is nothing there to spoil.
bool is_standard_output(const std::string& path) {
    if (path == "-") return true;
    struct stat out, target, null_device;
    if (fstat(STDOUT_FILENO, &out) != 0 || stat(path.c_str(), &target) != 0) return false;
    if (stat("/dev/null", &null_device) == 0 && same_file(target, null_device)) return false;
    return same_file(out, target);
}

// Whether the output is written directly into the input's own file, which
// pass 2 would then overwrite while reading it: an output replaced by renaming
// leaves the input's file alone, and a stream is read from its copy.
bool writes_into_input(const OutputFile& output, const SpectrumInput& input) {
    struct stat written;
    return output.written_directly() && !input.spooled && output.fd >= 0 && fstat(output.fd, &written) == 0 &&
           same_file(written, input.at_open);
}

int status_of(FailureKind kind) {
    switch (kind) {
        case FailureKind::input: return RODALUME_ERROR_INPUT;
        case FailureKind::output: return RODALUME_ERROR_OUTPUT;
        case FailureKind::refused: return RODALUME_ERROR_REFUSED;
        case FailureKind::strict: return RODALUME_ERROR_STRICT;
        case FailureKind::cancelled: break;
    }
    return RODALUME_ERROR_OUTPUT;
}

int failed(FileRunResult& result, Failure failure) {
    const int status = status_of(failure.kind);
    result.failure = std::move(failure);
    return status;
}

// The run once the output is open: the input, the passes and the commit.
int run_passes(const FileRunRequest& request, OutputFile& output, FileRunObserver& observer,
               FileRunResult& result) {
    SpectrumInput input;
    observer.phase_started(0, 0);
    const Outcome counting_failure = count_fft(request.input, input, observer.counter());
    observer.phase_ended(!counting_failure);
    if (counting_failure) return failed(result, *counting_failure);
    result.input_path = input.path;
    if (writes_into_input(output, input)) {
        return failed(result, Failure{FailureKind::refused, output.path, "refusing to write the output into the input's own file, which it reads"});
    }
    result.words = input.words;
    result.trailing_bytes = input.trailing_bytes;
    observer.input_counted(input);
    if (input.words < 2 || input.words % 2 != 0) {
        return failed(result, Failure{FailureKind::input, input.path, counted(input.words, "word does", "words do") +
                                              " not form a spectrum (an even count of at least 2 is needed)"});
    }

    const PassSettings settings{&best_kernel(), request.threads ? request.threads : default_thread_count(),
                                byte_order_differs(request.byte_order), observer.counter()};
    result.kernel = settings.kernel->name;
    RunFacts& facts = result.facts;
    // An unscaled run asks for no factor, so none of the factor's warnings.
    if (!request.plan.unscaled) facts.factor = request.plan.factor;
    facts.read_in_host_order = !settings.swap_bytes;
    PassRecord record;
    Outcome failure = reserve_output_space(output, input.words * word_bytes);
    // Unscaled and without a water level, no word depends on the peak: one
    // pass reads, computes and writes them, and the plan comes after it.
    const bool one_pass = request.plan.unscaled && !request.plan.water_level_db;
    const auto take_plan = [&] {
        const SpectrumReciprocal plan = plan_reciprocal(facts.scan, request.plan);
        facts.water = plan.water;
        facts.peakout = plan.peakout;
        facts.final_norm = plan.norm;
        observer.planned(plan);
    };
    if (!failure) {
        observer.passes_chosen(one_pass ? 1 : 2);
        observer.phase_started(1, input.words);
        failure = one_pass ? write_reciprocal_in_one_pass(input, output, settings, facts.scan, record, facts.written)
                           : scan_spectrum(input, settings, facts.scan, record);
        observer.phase_ended(!failure);
    }
    if (!failure) take_plan();
    if (!failure && !one_pass) {
        observer.phase_started(2, input.words);
        failure = write_reciprocal(input, output, facts.final_norm, facts.water, settings, record, facts.written);
        observer.phase_ended(!failure);
    }
    result.threads_run = record.threads_run;
    if (!failure) failure = check_input_unchanged(input);
    // Before the commit: from the rename on, signals may be held to the end
    // of the run, which needs every other thread gone.
    observer.passes_done();
    if (failure) return failed(result, *failure);

    take_byte_order_sample(input, settings.swap_bytes, facts);
    result.warnings = run_warnings(facts);
    if (request.strict) {
        const auto against = std::count_if(result.warnings.begin(), result.warnings.end(), is_strict_warning);
        if (against != 0) {
            return failed(result, Failure{FailureKind::strict, output.path, "not replaced, as strict asks: " +
                                                   counted(static_cast<std::uint64_t>(against), "warning says",
                                                           "warnings say") +
                                                   " the output is unusable"});
        }
    }
    if (auto commit_failure = commit_output(output)) return failed(result, *commit_failure);
    return RODALUME_OK;
}

}  // namespace

bool is_strict_warning(const Warning& warning) {
    return warning.about == WarningAbout::output || std::string(warning.cause) == "byte_order";
}

int run_file(const FileRunRequest& request, FileRunObserver& observer, FileRunResult& result) {
    result = FileRunResult{};
    result.input_path = request.input == "-" ? "standard input" : request.input;
    result.output_path = request.output;
    if (is_standard_output(request.output)) {
        return failed(result, Failure{FailureKind::refused, request.output,
                              "refusing to write the spectrum to standard output, where the tool prints its own lines"});
    }
    // The output is opened first: a terminal is refused before anything is
    // read, and a temporary output that has no name costs nothing if the
    // input then fails.
    OutputFile output;
    output.hold_signals_once_committed = request.hold_signals_once_committed;
    if (auto failure = create_output(request.output, output, request.sync)) {
        return failed(result, *failure);
    }
    if (output.is_terminal()) {
        return failed(result, Failure{FailureKind::refused, output.path, "refusing to write the spectrum to a terminal"});
    }
    observer.output_opened();
    const int status = run_passes(request, output, observer, result);
    if (status != RODALUME_OK) abandon_output(output);
    return status;
}

int write_words_file(const std::string& path, const float* words, std::uint64_t n, ByteOrder byte_order,
                     Failure& failure) {
    if (is_standard_output(path)) {
        failure = Failure{FailureKind::refused, path, "refusing to write the spectrum to standard output"};
        return RODALUME_ERROR_REFUSED;
    }
    OutputFile output;
    output.hold_signals_once_committed = false;
    Outcome outcome = create_output(path, output);
    if (!outcome && output.is_terminal()) {
        failure = Failure{FailureKind::refused, output.path, "refusing to write the spectrum to a terminal"};
        return RODALUME_ERROR_REFUSED;
    }
    if (!outcome) outcome = reserve_output_space(output, n * word_bytes);
    const bool swap = byte_order_differs(byte_order);
    std::vector<float> swapped(swap ? static_cast<std::size_t>(std::min<std::uint64_t>(n, chunk_words)) : 0);
    for (std::uint64_t first = 0; !outcome && first < n; first += chunk_words) {
        const auto some = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_words, n - first));
        const float* from = words + first;
        if (swap) {
            swap_word_bytes(from, swapped.data(), some);
            from = swapped.data();
        }
        outcome = save_fft(output, first, some, from);
    }
    if (!outcome) outcome = commit_output(output);
    if (!outcome) return RODALUME_OK;
    abandon_output(output);
    failure = *outcome;
    return RODALUME_ERROR_OUTPUT;
}

}  // namespace rodalume
