/*
 * Decides, before any word is read, whether an output would mix with the tool's printed lines or
 * overwrite its own input. Each check returns a refusal naming the path, or none. Files are told
 * apart by their stat identity through same_file().
 */
#include "output_refusals.h"

#include <sys/stat.h>
#include <unistd.h>

namespace rodalume {

MaybeFailure mixing_with_printed_lines(const std::string& path) {
    const auto refused = [&](const char* cause) { return Failure{FailureKind::refused, path, cause}; };
    const char* const output = "refusing to write the spectrum to standard output, where the tool prints its own lines";
    if (path == "-") return refused(output);
    struct stat target, null_device;
    // A path that cannot be stat-ed, such as one not yet created, is not refused here; "-" is
    // already handled above.
    if (stat(path.c_str(), &target) != 0) return std::nullopt;
    // /dev/null is accepted even when standard output or standard error is /dev/null too.
    if (stat("/dev/null", &null_device) == 0 && same_file(target, null_device)) return std::nullopt;
    struct stat stream;
    // If fstat() fails on a stream, that stream gives no refusal.
    if (fstat(STDOUT_FILENO, &stream) == 0 && same_file(stream, target)) return refused(output);
    if (fstat(STDERR_FILENO, &stream) == 0 && same_file(stream, target)) {
        return refused("refusing to write the spectrum to standard error, where the tool prints its messages");
    }
    return std::nullopt;
}

MaybeFailure refused_terminal(const OutputFile& output) {
    if (!output.is_terminal()) return std::nullopt;
    return Failure{FailureKind::refused, output.path, "refusing to write the spectrum to a terminal"};
}

MaybeFailure writing_into_input(const OutputFile& output, const SpectrumInput& input) {
    struct stat written;
    // Refused only when the output writes straight into its file rather than a renamed temporary,
    // the input is not a spooled copy, and the open output is the same file the input was when
    // opened.
    if (output.written_directly() && !input.spooled && output.fd >= 0 && fstat(output.fd, &written) == 0 &&
        same_file(written, input.at_open)) {
        return Failure{FailureKind::refused, output.path,
                       "refusing to write the output into the input's own file, which it reads"};
    }
    return std::nullopt;
}

}  // namespace rodalume
