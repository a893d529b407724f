// rodalume: writes the reciprocal of a spectrum file, scaled so that its peak
// magnitude equals a factor, and prints the peak and the factor applied.
//
// This file wires the parts together and decides what to print and which
// status to end with; the parts themselves never print or exit.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "rodalume.h"

#include "args.h"
#include "exit_status.h"
#include "kernel.h"
#include "messages.h"
#include "output_file.h"
#include "parallel_chunks.h"
#include "progress.h"
#include "reciprocal.h"
#include "run_report.h"
#include "spectrum_file.h"
#include "spectrum_passes.h"
#include "warnings.h"

using namespace rodalume;

namespace {

// A closed standard descriptor would be taken by the next file opened, and
// the tool's own lines would then land in that file. Each is reopened on
// /dev/null instead; standard output read-only, so that printing to it fails
// and is reported as a failure rather than vanishing.
void reopen_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether writing the spectrum to `path` would mix it with the printed lines:
// "-", which names standard output by custom, or any name of the file it is.
// /dev/null is exempt: there is nothing there to spoil.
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

// Prints what the run has to say about its words, once the output is in
// place, and hands the warnings over for the JSON object.
std::vector<Warning> report_run(const Arguments& arguments, const SpectrumInput& input, const OutputFile& output,
                                const PassSettings& settings, RunFacts& facts) {
    if (arguments.water_level_db) report_note(water_level_note(*arguments.water_level_db, facts.water, facts.written));
    take_byte_order_sample(input, settings.swap_bytes, facts);
    std::vector<Warning> warnings = run_warnings(facts);
    for (const Warning& warning : warnings) {
        report_warning(warning.about == WarningAbout::input ? input.path : output.path, warning.text);
    }
    return warnings;
}

int write_spectrum(const Arguments& arguments) {
    const auto started = std::chrono::steady_clock::now();
    // The output is opened first: a terminal is refused before anything is
    // read or printed, and a temporary output that has no name costs nothing
    // if the input then fails.
    OutputFile output;
    if (auto failure = create_output(arguments.output, output, arguments.sync)) {
        report(*failure);
        return exit_failure;
    }
    if (output.is_terminal()) {
        report(Failure{output.path, "refusing to write the spectrum to a terminal"});
        return exit_usage;
    }

    const bool classic_lines = !arguments.json;
    float norm = arguments.norm.value_or(1.0f);
    if (arguments.norm && classic_lines) print_norm(norm);

    // Unscaled and without a water level, no word depends on the peak: one
    // pass reads, computes and writes them, and the peak is planned after it.
    const bool one_pass = arguments.unscaled && !arguments.water_level_db;
    // Before the input is counted: copying a stream may take a while.
    ProgressMeter progress(arguments.progress, one_pass ? 1 : 2);
    SpectrumInput input;
    progress.start_copy();
    const Outcome counting_failure = count_fft(arguments.input, input, progress.counter());
    progress.end_pass(!counting_failure);
    if (counting_failure) {
        progress.stop();
        report(*counting_failure);
        return exit_failure;
    }
    if (writes_into_input(output, input)) {
        progress.stop();
        report(Failure{output.path, "refusing to write the output into the input's own file, which it reads"});
        return exit_usage;
    }
    if (input.trailing_bytes != 0) {
        report_warning(input.path,
                       "ignored a trailing partial word of " + counted(input.trailing_bytes, "byte", "bytes"));
    }
    if (input.words < 2 || input.words % 2 != 0) {
        progress.stop();
        report(Failure{input.path, counted(input.words, "word does", "words do") +
                                       " not form a spectrum (an even count of at least 2 is needed)"});
        return exit_failure;
    }

    const PassSettings settings{&best_kernel(),
                                arguments.threads ? arguments.threads : default_thread_count(),
                                byte_order_differs(arguments.byte_order), progress.counter()};
    RunFacts facts;
    facts.factor = arguments.norm;
    facts.read_in_host_order = !settings.swap_bytes;
    PassRecord record;
    Outcome failure = reserve_output_space(output, input.words * word_bytes);
    const auto take_plan = [&] {
        const SpectrumReciprocal plan =
            plan_reciprocal(facts.scan, PlanRequest{norm, arguments.unscaled, arguments.water_level_db});
        facts.water = plan.water;
        facts.peakout = plan.peakout;
        facts.final_norm = plan.norm;
        if (classic_lines) print_peak(peaknum, facts.peakout);
        if (classic_lines) print_norm(facts.final_norm);
    };
    if (!failure) {
        progress.start_pass(1, input.words);
        failure = one_pass ? write_reciprocal_in_one_pass(input, output, settings, facts.scan, record, facts.written)
                           : scan_spectrum(input, settings, facts.scan, record);
        progress.end_pass(!failure);
    }
    if (!failure) take_plan();
    if (!failure && !one_pass) {
        progress.start_pass(2, input.words);
        failure = write_reciprocal(input, output, facts.final_norm, facts.water, settings, record, facts.written);
        progress.end_pass(!failure);
    }
    if (!failure) failure = check_input_unchanged(input);
    // Before the commit: from the rename on, signals are held to the end of
    // the run, which needs every other thread gone.
    progress.stop();
    if (!failure) failure = commit_output(output);
    if (failure) {
        abandon_output(output);
        report(*failure);
        return exit_failure;
    }
    const std::vector<Warning> warnings = report_run(arguments, input, output, settings, facts);
    if (arguments.json) {
        std::optional<WaterLevelReport> water;
        if (arguments.water_level_db) {
            water = WaterLevelReport{*arguments.water_level_db, facts.water.level, facts.written.raised_terms,
                                     facts.written.raised_real_words};
        }
        RunReport report{arguments.input, arguments.output, input.words, arguments.norm, facts.peakout,
                         facts.final_norm, facts.written.nonfinite_first_pair + facts.written.nonfinite_terms,
                         {}, take_warnings(), settings.kernel->name, record.threads_run,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                         water, arguments.unscaled, arguments.strict};
        if (input.trailing_bytes != 0) report.causes.emplace_back("trailing_partial_word", input.trailing_bytes);
        for (const Warning& warning : warnings) report.causes.emplace_back(warning.cause, warning.count);
        print_text(format_run_report(report));
    }
    return exit_success;
}

int run(int argc, const char* const* argv) {
    const ParsedCommandLine parsed = parse_command_line(argc, argv);
    switch (parsed.action) {
        case ParsedCommandLine::Action::show_usage:
            print_usage();
            return exit_success;
        case ParsedCommandLine::Action::show_help:
            print_help();
            return exit_success;
        case ParsedCommandLine::Action::show_version:
            print_version();
            return exit_success;
        case ParsedCommandLine::Action::bad_usage:
            report_error(parsed.error);
            print_try_help();
            return exit_usage;
        case ParsedCommandLine::Action::run:
            break;
    }
    if (is_standard_output(parsed.arguments.output)) {
        report(Failure{parsed.arguments.output,
                       "refusing to write the spectrum to standard output, where the tool prints its own lines"});
        return exit_usage;
    }
    return write_spectrum(parsed.arguments);
}

}  // namespace

int rodalume_main(int argc, char** argv) {
    // The fuzzing harnesses make many runs in one process; each reports only
    // its own warnings.
    take_warnings();
    reopen_closed_standard_descriptors();
    // A file size limit, or a reader of the output or of standard output
    // that goes away, fails a write with a message like any other failure,
    // rather than killing the process.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    int status;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        report_error("out of memory");
        status = exit_failure;
    }
    if (auto failure = finish_standard_output()) {
        report(*failure);
        if (status == exit_success) status = exit_failure;
    }
    return status;
}

#ifndef RODALUME_NO_MAIN
int main(int argc, char** argv) { return rodalume_main(argc, argv); }
#endif
