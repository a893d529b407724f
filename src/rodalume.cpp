// rodalume: writes the reciprocal of a spectrum file, scaled so that its peak
// magnitude equals a factor, and prints the peak and the factor applied.
//
// This file wires the parts together and decides what to print and which
// status to end with; the parts themselves never print or exit.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
#include "reciprocal.h"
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

// Why some output words are not finite, from what the run knows without
// looking at the words again.
std::vector<std::string> nonfinite_causes(const PeakScan& scan, float final_norm, const WrittenSpectrum& written) {
    std::vector<std::string> causes;
    const bool first_overflows = !std::isfinite(reciprocal_real(scan.first_word));
    const float second = reciprocal_real(scan.second_word);
    if (first_overflows) causes.push_back("a first word that is zero, NaN or too small to invert");
    if (!std::isfinite(second)) {
        causes.push_back("a second word that is zero, NaN or too small to invert");
    } else if (!std::isfinite(second * final_norm) && std::isfinite(final_norm)) {
        causes.push_back("a second word too large once scaled");
    }
    const bool peak_from_terms = std::isinf(scan.peakout) && !first_overflows;
    if (peak_from_terms) causes.push_back("a zero term (or one too small to invert), so an infinite peak");
    if (!std::isfinite(final_norm) && !std::isnan(scan.peakout)) causes.push_back("a final factor that is not finite");
    if (written.nonfinite_terms != 0 && !peak_from_terms && std::isfinite(final_norm)) {
        causes.push_back("NaN in the input");
    }
    return causes;
}

void warn_nonfinite(const std::string& path, const PeakScan& scan, float final_norm,
                    const WrittenSpectrum& written) {
    const std::uint64_t total = written.nonfinite_first_pair + written.nonfinite_terms;
    if (total == 0) return;
    std::string message = std::to_string(total) + (total == 1 ? " output word is" : " output words are") +
                          " not finite";
    const std::vector<std::string> causes = nonfinite_causes(scan, final_norm, written);
    for (std::size_t k = 0; k < causes.size(); ++k) message += (k ? "; " : ": ") + causes[k];
    report_warning(path, message);
}

int write_spectrum(const Arguments& arguments) {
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

    float norm = arguments.norm.value_or(1.0f);
    if (arguments.norm) print_norm(norm);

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

    const PassSettings settings{&best_kernel(),
                                arguments.threads ? arguments.threads : default_thread_count(),
                                byte_order_differs(arguments.byte_order)};
    PeakScan scan;
    WrittenSpectrum written;
    Outcome failure = reserve_output_space(output, input.words * word_bytes);
    if (!failure) failure = scan_peak(input, settings, scan);
    if (!failure) {
        print_peak(peaknum, scan.peakout);
        norm = apply_norm(norm, scan.peakout);
        print_norm(norm);
        failure = write_reciprocal(input, output, norm, settings, written);
    }
    if (!failure) failure = commit_output(output);
    if (failure) {
        abandon_output(output);
        report(*failure);
        return exit_failure;
    }
    warn_nonfinite(output.path, scan, norm, written);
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
