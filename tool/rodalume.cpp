// rodalume: writes the reciprocal of a spectrum file, scaled so that its peak
// magnitude equals a factor, and prints the peak and the factor applied.
//
// The tool is the library's first user: this file parses the command line,
// hands the run to the library's file run (lib/file_run.h), and decides what
// to print and which status to end with; the library never prints or exits.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>

#include "rodalume.h"
#include "rodalume_main.h"

#include "args.h"
#include "exit_status.h"
#include "runs/file_run.h"
#include "messages.h"
#include "progress.h"
#include "arithmetic/reciprocal.h"
#include "run_report.h"
#include "signal_cleanup.h"
#include "runs/warnings.h"

using namespace rodalume;

namespace {

// A closed standard descriptor would be taken by the next file opened, and
// the tool's own lines would then land in that file. Each is reopened on
// /dev/null instead; standard output read-only, so that printing to it fails
// and is reported as a failure rather than vanishing, and standard input
// write-only, so that `-` says there is no standard input rather than read
// an empty one.
void reopen_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 1 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// The tool's side of a file run: the progress meter follows the phases, and
// the lines printed before the run ends are printed when the run gets there.
class ToolObserver : public FileRunObserver {
public:
    explicit ToolObserver(const Arguments& arguments)
        : arguments_(arguments), progress_(arguments.progress, 2) {}

    std::atomic<std::uint64_t>* counter() override { return progress_.counter(); }
    void output_opened() override {
        if (arguments_.norm && !arguments_.json) print_norm(*arguments_.norm);
    }
    void phase_started(int pass, std::uint64_t words_total) override {
        if (pass == 0) {
            progress_.start_copy();
        } else {
            progress_.start_pass(pass, words_total);
        }
    }
    void phase_ended(bool completed) override { progress_.end_pass(completed); }
    void passes_chosen(int passes) override { progress_.set_passes(passes); }
    void input_counted(const SpectrumInput& input) override {
        if (input.trailing_bytes != 0) report_warning(input.path, trailing_partial_word(input.trailing_bytes).text);
    }
    void planned(const SpectrumReciprocal& plan) override {
        if (arguments_.json) return;
        print_peak(peaknum, plan.peakout);
        print_norm(plan.norm);
    }
    void passes_done() override { progress_.stop(); }

private:
    const Arguments& arguments_;
    ProgressMeter progress_;
};

void report_warnings(const FileRunResult& result) {
    for (const Warning& warning : result.warnings) {
        report_warning(warning.about == WarningAbout::input ? result.input_path : result.output_path, warning.text);
    }
}

int exit_status_of(int status) {
    switch (status) {
        case RODALUME_ERROR_REFUSED: return exit_usage;
        case RODALUME_ERROR_STRICT: return exit_strict;
        default: return exit_failure;
    }
}

void print_json_report(const Arguments& arguments, const FileRunResult& result,
                       std::chrono::steady_clock::time_point started) {
    const RunFacts& facts = result.facts;
    std::optional<WaterLevelReport> water;
    if (arguments.water_level_db) {
        water = WaterLevelReport{*arguments.water_level_db, facts.water.level, facts.written.raised_terms,
                                 facts.written.raised_real_words};
    }
    RunReport report{arguments.input, arguments.output, result.words, arguments.norm, facts.peakout,
                     facts.final_norm, facts.written.nonfinite_first_pair + facts.written.nonfinite_terms,
                     {}, take_warnings(), result.kernel, result.threads_run,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                     water, arguments.unscaled, arguments.strict};
    if (result.trailing_bytes != 0) report.causes.emplace_back("trailing_partial_word", result.trailing_bytes);
    for (const Warning& warning : result.warnings) report.causes.emplace_back(warning.cause, warning.count);
    print_text(format_run_report(report));
}

int write_spectrum(const Arguments& arguments) {
    const auto started = std::chrono::steady_clock::now();
    FileRunRequest request;
    request.input = arguments.input;
    request.output = arguments.output;
    request.plan = PlanRequest{arguments.norm.value_or(1.0f), arguments.unscaled, arguments.water_level_db};
    request.byte_order = arguments.byte_order;
    request.threads = arguments.threads;
    request.sync = arguments.sync;
    request.strict = arguments.strict;
    FileRunResult result;
    const int status = [&] {
        ToolObserver observer(arguments);
        return run_file(request, observer, result);
    }();
    if (status == RODALUME_ERROR_STRICT) report_warnings(result);
    if (status != RODALUME_OK) {
        report(result.failure);
        return exit_status_of(status);
    }
    if (arguments.water_level_db) {
        report_note(water_level_note(*arguments.water_level_db, result.facts.water, result.facts.written));
    }
    report_warnings(result);
    if (arguments.json) print_json_report(arguments, result, started);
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
    // After those: a signal that ends the run removes the temporary files
    // that have a name, and erases the progress line, first.
    take_over_ending_signals();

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
