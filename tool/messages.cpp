#include "messages.h"

#include <cerrno>

#include "args.h"

namespace rodalume {

namespace {

// The first error met on standard output; a later success does not clear it.
int stdout_error = 0;

std::vector<std::string> printed_warnings;

void note_stdout_result(int result) {
    if (result < 0 && stdout_error == 0) stdout_error = errno;
}

}  // namespace

void report(const Failure& failure) {
    std::fprintf(stderr, "%s: %s: %s\n", program_name, failure.path.c_str(), failure.cause.c_str());
}

void report_error(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
}

void report_warning(const std::string& where, const std::string& message) {
    const std::string line = std::string(program_name) + ": " + where + ": warning: " + message;
    std::fprintf(stderr, "%s\n", line.c_str());
    printed_warnings.push_back(line);
}

std::vector<std::string> take_warnings() {
    std::vector<std::string> taken;
    taken.swap(printed_warnings);
    return taken;
}

void report_note(const std::string& message) {
    std::fprintf(stderr, "%s: note: %s\n", program_name, message.c_str());
}

void print_norm(float norm) {
    note_stdout_result(std::printf("Norm = %f\n", static_cast<double>(norm)));
}

void print_peak(float peaknum, float peakout) {
    note_stdout_result(std::printf("%f %f\n", static_cast<double>(peaknum), static_cast<double>(peakout)));
}

void print_usage() { note_stdout_result(std::fputs(usage_text, stdout)); }

void print_try_help() { std::fputs(try_help_text, stderr); }

void print_text(const std::string& text) { note_stdout_result(std::fputs(text.c_str(), stdout)); }

void print_help() { note_stdout_result(std::fputs(help_text, stdout)); }

void print_version() { note_stdout_result(std::printf("%s %s\n", program_name, RODALUME_VERSION)); }

Outcome finish_standard_output() {
    note_stdout_result(std::fflush(stdout) == 0 ? 0 : -1);
    if (std::ferror(stdout) && stdout_error == 0) stdout_error = EIO;
    if (stdout_error != 0) return Failure{FailureKind::output, "standard output", error_text(stdout_error)};
    return std::nullopt;
}

}  // namespace rodalume
