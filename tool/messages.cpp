/*
 * Formats and writes what the tool says. Errors, warnings and notes go to standard error, prefixed
 * with the program name. Run lines, usage, help, version and the JSON text go to standard output.
 * Every write to standard output hands its result to note_stdout_result, which keeps the first
 * failure's errno. finish_standard_output, called last, flushes the stream and turns any recorded
 * failure into one message. Writes to standard error are not tracked.
 */
#include "messages.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "args.h"

namespace rodalume_tool {

namespace {

// The first error met on standard output; a later success does not clear it.
int stdout_error = 0;

// printf, fputs and the mapped fflush report a failure with a negative result. Only the first
// failure's errno is kept, so the message names the earliest cause. A failure that left errno at
// zero records nothing here.
void note_stdout_result(int result) {
    if (result < 0 && stdout_error == 0) stdout_error = errno;
}

}  // namespace

void report_error(const std::string& message) { std::fprintf(stderr, "%s: %s\n", program_name, message.c_str()); }

std::string warning_line(const std::string& where, const std::string& message) {
    return std::string(program_name) + ": " + where + ": warning: " + message;
}

std::string warning_message(const rodalume_warning& warning) {
    switch (rodalume_cause_remedy(warning.code)) {
        case RODALUME_REMEDY_WATER_LEVEL:
            // The remedy's decibels are rounded to a whole number, so -59.6 prints as
            // --water-level=-60.
            return std::string(warning.text) +
                   ": try --water-level=" + std::to_string(std::lround(warning.remedy_water_level_db)) +
                   " to raise the smallest magnitudes before inverting them";
        case RODALUME_REMEDY_BYTE_ORDER:
            return std::string(warning.text) +
                   ": try --byte-order=" + (warning.remedy_byte_order == RODALUME_BYTE_ORDER_BIG ? "big" : "little");
        default: return warning.text;
    }
}

void report_warning(const std::string& where, const std::string& message) {
    std::fprintf(stderr, "%s\n", warning_line(where, message).c_str());
}

void report_note(const std::string& message) { std::fprintf(stderr, "%s: note: %s\n", program_name, message.c_str()); }

// printf's %f gives six decimals, so a factor of 2.5 prints as "Norm = 2.500000".
void print_factor(float factor) { note_stdout_result(std::printf("Norm = %f\n", static_cast<double>(factor))); }

void print_peak(float peak) {
    // The numerator of every reciprocal 1/z is 1, so the first number, its
    // peak magnitude, is always 1.000000; the library keeps it to itself.
    note_stdout_result(std::printf("1.000000 %f\n", static_cast<double>(peak)));
}

void print_usage() { note_stdout_result(std::fputs(usage_text, stdout)); }

void print_try_help() { std::fputs(try_help_text, stderr); }

void print_text(const std::string& text) { note_stdout_result(std::fputs(text.c_str(), stdout)); }

void print_help() { note_stdout_result(std::fputs(help_text, stdout)); }

void print_version() { note_stdout_result(std::printf("%s %s\n", program_name, RODALUME_VERSION)); }

std::optional<std::string> finish_standard_output() {
    // fflush returns EOF on failure, mapped to -1 so that it is recorded. The stream's error flag
    // then catches a failure whose errno was zero, and that failure is reported as EIO.
    note_stdout_result(std::fflush(stdout) == 0 ? 0 : -1);
    if (std::ferror(stdout) && stdout_error == 0) stdout_error = EIO;
    if (stdout_error != 0) return std::string("standard output: ") + std::strerror(stdout_error);
    return std::nullopt;
}

}  // namespace rodalume_tool
