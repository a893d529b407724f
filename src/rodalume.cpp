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
#include <cmath>
#include <new>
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

// Whether writing the spectrum to `path` would mix it with the printed lines.
// /dev/null is exempt: there is nothing there to spoil.
bool is_standard_output(const std::string& path) {
    struct stat out, target, null_device;
    if (fstat(STDOUT_FILENO, &out) != 0 || stat(path.c_str(), &target) != 0) return false;
    if (stat("/dev/null", &null_device) == 0 && same_file(target, null_device)) return false;
    return same_file(out, target);
}

// Why some output words are not finite, and how many for each cause, from
// what the run knows without looking at the words again: a cause of the first
// pair's own counts its one word; every other word counts under the last cause
// named for the terms (any earlier one counts none), or, when none is, under
// the first word's, whose NaN made every word NaN. The counts add up to every
// non-finite word.
NonfiniteCounts nonfinite_causes(const SpectrumScan& scan, float peakout, float final_norm, const WaterLevel& water,
                                 const WrittenSpectrum& written) {
    NonfiniteCounts causes;
    const bool first_overflows = !std::isfinite(reciprocal_real(scan.first_word, water));
    const float second = reciprocal_real(scan.second_word, water);
    if (first_overflows) causes.emplace_back("a first word that is zero, NaN or too small to invert", 1);
    if (!std::isfinite(second)) {
        causes.emplace_back("a second word that is zero, NaN or too small to invert", 1);
    } else if (!std::isfinite(second * final_norm) && std::isfinite(final_norm)) {
        causes.emplace_back("a second word too large once scaled", 1);
    }
    const std::size_t first_pair_causes = causes.size();
    const bool peak_from_terms = std::isinf(peakout) && !first_overflows;
    if (peak_from_terms) causes.emplace_back("a zero term (or one too small to invert), so an infinite peak", 0);
    if (!std::isfinite(final_norm) && !std::isnan(peakout)) {
        causes.emplace_back("a final factor that is not finite", 0);
    }
    if (written.nonfinite_terms != 0 && !peak_from_terms && std::isfinite(final_norm)) {
        causes.emplace_back("NaN in the input", 0);
    }
    const std::uint64_t total = written.nonfinite_first_pair + written.nonfinite_terms;
    const std::uint64_t rest = total - std::min<std::uint64_t>(total, first_pair_causes);
    if (rest != 0 && causes.empty()) {
        // With a factor near the largest float, a word at the peak may round
        // past it once scaled.
        causes.emplace_back("a word too large once scaled", rest);
    } else if (rest != 0) {
        (causes.size() > first_pair_causes ? causes.back() : causes.front()).second += rest;
    }
    return causes;
}

void warn_nonfinite(const std::string& path, const NonfiniteCounts& causes, const WrittenSpectrum& written) {
    const std::uint64_t total = written.nonfinite_first_pair + written.nonfinite_terms;
    if (total == 0) return;
    std::string message = std::to_string(total) + (total == 1 ? " output word is" : " output words are") +
                          " not finite";
    for (std::size_t k = 0; k < causes.size(); ++k) message += (k ? "; " : ": ") + causes[k].first;
    report_warning(path, message);
}

int write_spectrum(const Arguments& arguments) {
    const auto started = std::chrono::steady_clock::now();
    const bool classic_lines = !arguments.json;
    float norm = arguments.norm.value_or(1.0f);
    if (arguments.norm && classic_lines) print_norm(norm);

    SpectrumInput input;
    if (auto failure = count_fft(arguments.input, input)) {
        report(*failure);
        return exit_failure;
    }
    if (input.trailing_bytes != 0) {
        report_warning(input.path, "ignored a trailing partial word of " +
                                       std::to_string(input.trailing_bytes) + " bytes");
    }
    if (input.words < 2 || input.words % 2 != 0) {
        report(Failure{input.path, std::to_string(input.words) +
                                       " words do not form a spectrum (an even count of at least 2 is needed)"});
        return exit_failure;
    }

    ProgressMeter progress(arguments.progress, input.words, 2);
    const PassSettings settings{&best_kernel(),
                                arguments.threads ? arguments.threads : default_thread_count(),
                                byte_order_differs(arguments.byte_order), progress.counter()};
    OutputFile output;
    SpectrumScan scan;
    const WaterLevel water;
    float peakout = 0.0f;
    WrittenSpectrum written;
    Outcome failure = create_output(arguments.output, output);
    if (!failure) {
        progress.start_pass(1);
        failure = scan_spectrum(input, settings, scan);
        progress.end_pass(!failure);
    }
    if (!failure) {
        peakout = spectrum_peak(scan.first_word, scan.terms, water);
        if (classic_lines) print_peak(peaknum, peakout);
        norm = apply_norm(norm, peakout);
        if (classic_lines) print_norm(norm);
        progress.start_pass(2);
        failure = write_reciprocal(input, output, norm, water, settings, written);
        progress.end_pass(!failure);
    }
    if (!failure) failure = check_input_unchanged(input);
    if (!failure) failure = commit_output(output, arguments.sync);
    progress.stop();
    if (failure) {
        abandon_output(output);
        report(*failure);
        return exit_failure;
    }
    const NonfiniteCounts causes = nonfinite_causes(scan, peakout, norm, water, written);
    warn_nonfinite(output.path, causes, written);
    if (arguments.json) {
        RunReport report{arguments.input, arguments.output, input.words, arguments.norm, peakout, norm,
                         causes, take_warnings(), settings.kernel->name, pass_threads(settings, input.words),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()};
        print_text(format_run_report(report));
    }
    return exit_success;
}

int run(int argc, const char* const* argv) {
    const ParsedCommandLine parsed = parse_command_line(argc, argv);
    switch (parsed.action) {
        case ParsedCommandLine::Action::show_usage:
            print_usage(stdout);
            return exit_success;
        case ParsedCommandLine::Action::show_help:
            print_help();
            return exit_success;
        case ParsedCommandLine::Action::show_version:
            print_version();
            return exit_success;
        case ParsedCommandLine::Action::bad_usage:
            report_error(parsed.error);
            if (parsed.error_needs_usage) print_usage(stderr);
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
    // A file size limit should fail a write with a message, not kill the
    // process and leave its temporary file behind.
    signal(SIGXFSZ, SIG_IGN);
    install_cleanup_on_signals();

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
