// rodalume: writes the reciprocal of a spectrum file, scaled so that its peak
// magnitude equals a factor, and prints the peak and the factor applied.
//
// The tool is the library's first user: this file parses the command line,
// hands the run to the library's file run (rodalume_invert_file in
// rodalume.h, the only header of the library it sees), and decides what to
// print and which status to end with; the library never prints or exits.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "rodalume.h"
#include "rodalume_main.h"

#include "args.h"
#include "exit_status.h"
#include "messages.h"
#include "progress.h"
#include "run_report.h"
#include "signal_cleanup.h"

using namespace rodalume_tool;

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
class ToolRun {
public:
    explicit ToolRun(const Arguments& arguments)
        : arguments_(arguments), input_name_(arguments.input == "-" ? "standard input" : arguments.input),
          progress_(arguments.progress), signals_(progress_) {}

    rodalume_callbacks callbacks() {
        rodalume_callbacks callbacks{};
        if (progress_.shown()) callbacks.progress = on_progress;
        callbacks.event = on_event;
        callbacks.context = this;
        callbacks.cleanup = signal_cleanup();
        return callbacks;
    }

    std::uint64_t words() const { return words_; }
    // The cause of the warning printed as the input was counted, which the
    // summary gives again; "" when none was.
    const std::string& early_warning_cause() const { return early_warning_cause_; }
    const std::string& input_name() const { return input_name_; }

private:
    static int on_progress(void* context, int, std::uint64_t done, std::uint64_t) {
        static_cast<ToolRun*>(context)->progress_.update(done);
        return 0;
    }

    static void on_event(void* context, const rodalume_event* event) { static_cast<ToolRun*>(context)->take(*event); }

    void take(const rodalume_event& event) {
        switch (event.kind) {
            case RODALUME_EVENT_OUTPUT_OPENED:
                if (arguments_.norm && !arguments_.json) print_factor(*arguments_.norm);
                break;
            case RODALUME_EVENT_PASS_STARTED: progress_.start_pass(event.pass, event.passes, event.words_total); break;
            case RODALUME_EVENT_PASS_ENDED: progress_.end_pass(event.completed != 0); break;
            case RODALUME_EVENT_INPUT_COUNTED:
                words_ = event.words;
                if (event.warning) {
                    report_warning(input_name_, warning_message(*event.warning));
                    early_warning_cause_ = event.warning->cause;
                }
                break;
            case RODALUME_EVENT_PLANNED:
                if (arguments_.json) break;
                print_peak(event.peak);
                print_factor(event.factor);
                break;
            case RODALUME_EVENT_PASSES_DONE: progress_.stop(); break;
            case RODALUME_EVENT_OUTPUT_IN_PLACE: signals_.output_in_place(); break;
            default: break;
        }
    }

    const Arguments& arguments_;
    const std::string input_name_;
    ProgressMeter progress_;
    RunUnderSignals signals_;
    std::uint64_t words_ = 0;
    std::string early_warning_cause_;
};

const std::string& named(const rodalume_warning& warning, const ToolRun& run, const Arguments& arguments) {
    return warning.about == RODALUME_ABOUT_INPUT ? run.input_name() : arguments.output;
}

// The summary's warnings but the one printed as the input was counted.
void report_warnings(const rodalume_summary& summary, const ToolRun& run, const Arguments& arguments) {
    for (unsigned k = 0; k < summary.warning_count; ++k) {
        const rodalume_warning& warning = summary.warnings[k];
        if (run.early_warning_cause() == warning.cause) continue;
        report_warning(named(warning, run, arguments), warning_message(warning));
    }
}

int exit_status_of(rodalume_status status) {
    switch (status) {
        case RODALUME_ERROR_REFUSED: return exit_usage;
        case RODALUME_ERROR_STRICT: return exit_strict;
        default: return exit_failure;
    }
}

void print_json_report(const Arguments& arguments, const ToolRun& run, const rodalume_summary& summary,
                       std::chrono::steady_clock::time_point started) {
    std::optional<WaterLevelReport> water;
    if (arguments.water_level_db) {
        water = WaterLevelReport{*arguments.water_level_db, summary.water_level_value, summary.raised_terms,
                                 summary.raised_real_words};
    }
    RunReport report{arguments.input,
                     arguments.output,
                     run.words(),
                     arguments.norm,
                     summary.peak,
                     summary.factor,
                     summary.nonfinite_words,
                     {},
                     {},
                     summary.kernel,
                     summary.threads,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                     water,
                     arguments.unscaled,
                     arguments.strict};
    for (unsigned k = 0; k < summary.warning_count; ++k) {
        const rodalume_warning& warning = summary.warnings[k];
        report.causes.emplace_back(warning.cause, warning.count);
        report.warnings.push_back(warning_line(named(warning, run, arguments), warning_message(warning)));
    }
    print_text(format_run_report(report));
}

int write_spectrum(const Arguments& arguments) {
    const auto started = std::chrono::steady_clock::now();
    const rodalume_options options = options_of(arguments);
    rodalume_summary summary;
    ToolRun run(arguments);
    const rodalume_callbacks callbacks = run.callbacks();
    const rodalume_status status =
        rodalume_invert_file(arguments.input.c_str(), arguments.output.c_str(), &options, &callbacks, &summary);
    if (status == RODALUME_ERROR_MEMORY) throw std::bad_alloc();
    if (status == RODALUME_ERROR_STRICT) report_warnings(summary, run, arguments);
    if (status != RODALUME_OK) {
        report_error(rodalume_last_error());
        return exit_status_of(status);
    }
    if (arguments.water_level_db) report_note(summary.water_level_note);
    report_warnings(summary, run, arguments);
    if (arguments.json) print_json_report(arguments, run, summary, started);
    return exit_success;
}

int run(int argc, const char* const* argv) {
    const ParsedCommandLine parsed = parse_command_line(argc, argv);
    switch (parsed.action) {
        case ParsedCommandLine::Action::show_usage: print_usage(); return exit_success;
        case ParsedCommandLine::Action::show_help: print_help(); return exit_success;
        case ParsedCommandLine::Action::show_version: print_version(); return exit_success;
        case ParsedCommandLine::Action::bad_usage:
            report_error(parsed.error);
            print_try_help();
            return exit_usage;
        case ParsedCommandLine::Action::run: break;
    }
    return write_spectrum(parsed.arguments);
}

}  // namespace

int rodalume_main(int argc, char** argv) {
    reopen_closed_standard_descriptors();
    // A file size limit, or a reader of the output or of standard output
    // that goes away, fails a write with a message like any other failure,
    // rather than killing the process.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // After those, and before any thread starts: a signal that ends the run
    // removes the temporary files that have a name, and erases the progress
    // line, first.
    take_over_ending_signals();

    int status;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        report_error("out of memory");
        status = exit_failure;
    }
    if (auto failure = finish_standard_output()) {
        report_error(*failure);
        if (status == exit_success) status = exit_failure;
    }
    return status;
}

#ifndef RODALUME_NO_MAIN
int main(int argc, char** argv) { return rodalume_main(argc, argv); }
#endif
