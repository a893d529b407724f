// The file run and the safe write of the C interface, over file_run.h: the
// callbacks relayed by RunCallbacks, and failures as statuses with the tool's
// message.
#include <cstring>
#include <vector>

#include "options.h"
#include "rodalume.h"
#include "run_callbacks.h"
#include "runs/file_run.h"
#include "status_messages.h"
#include "summary.h"

using namespace rodalume;

namespace {

// The one place a failure's kind becomes a status.
int status_of(FailureKind kind) {
    switch (kind) {
        case FailureKind::input: return RODALUME_ERROR_INPUT;
        case FailureKind::output: return RODALUME_ERROR_OUTPUT;
        case FailureKind::refused: return RODALUME_ERROR_REFUSED;
        case FailureKind::strict: return RODALUME_ERROR_STRICT;
        case FailureKind::cancelled: return RODALUME_ERROR_CANCELLED;
    }
    // A kind without a case above is reported as an output error.
    return RODALUME_ERROR_OUTPUT;
}

// The message reads "path: cause". The path is passed on separately only when error_number is
// nonzero; otherwise an empty string is passed.
int fail_as_tool(const Failure& failure) {
    return fail_with_message(status_of(failure.kind), failure.path + ": " + failure.cause, failure.error_number,
                             failure.error_number ? failure.path : std::string());
}

}  // namespace

extern "C" rodalume_status rodalume_invert_file(const char* input_path, const char* output_path,
                                                const rodalume_options* options, const rodalume_callbacks* callbacks,
                                                rodalume_summary* summary) {
    const char* function = "rodalume_invert_file";
    return guarded(function, [&] {
        // Null paths are refused before the options are checked, but empty paths only after, so a
        // bad option on an empty path reports the option.
        if (!input_path) return fail(RODALUME_ERROR_NULL, function, "input_path is null");
        if (!output_path) return fail(RODALUME_ERROR_NULL, function, "output_path is null");
        RunOptions checked;
        if (int status = check_options(options, function, checked)) return status;
        // When both paths are empty, *input_path is false, so the message names input_path.
        if (!*input_path || !*output_path) {
            return fail(RODALUME_ERROR_OPTIONS, function,
                        std::string(*input_path ? "output" : "input") + "_path is empty");
        }
        // The relay is handed to run_file as well. The request also takes the relay's temporary
        // names and cancel flag, so the run and the callbacks share them.
        RunCallbacks relay(callbacks);
        FileRunRequest request;
        request.input = input_path;
        request.output = output_path;
        request.plan = checked.request;
        request.byte_order = checked.byte_order;
        request.threads = checked.threads;
        request.sync = checked.sync;
        request.strict = checked.strict;
        request.temporary_names = relay.temporary_names();
        request.cancelled = relay.cancelled();
        FileRunResult result;
        const MaybeFailure failure = run_file(request, relay, result);
        // The summary is filled on success and also on a strict failure, whose result still holds
        // the run's facts. Any other failure leaves summary untouched.
        if (summary && (!failure || failure->kind == FailureKind::strict)) {
            std::vector<Warning> warnings;
            // A trailing partial word is listed ahead of the run's own warnings. For example, 3
            // leftover bytes give one warning first.
            if (result.trailing_bytes != 0) warnings.push_back(trailing_partial_word(result.trailing_bytes));
            warnings.insert(warnings.end(), result.warnings.begin(), result.warnings.end());
            fill_summary(result.facts, request.plan, warnings, result.kernel, result.threads_run, *summary);
        }
        // This comes after the summary is filled, so a strict failure returns its status with the
        // summary already set.
        if (failure) return fail_as_tool(*failure);
        return int{RODALUME_OK};
    });
}

extern "C" rodalume_status rodalume_write_words(const char* path, const float* words, uint64_t n_words,
                                                rodalume_byte_order byte_order, const rodalume_callbacks* callbacks) {
    const char* function = "rodalume_write_words";
    return guarded(function, [&] {
        if (!path) return fail(RODALUME_ERROR_NULL, function, "path is null");
        if (!*path) return fail(RODALUME_ERROR_OPTIONS, function, "path is empty");
        // A null words is accepted only when n_words is 0.
        if (!words && n_words != 0) return fail(RODALUME_ERROR_NULL, function, "words is null");
        rodalume_options options;
        // Default options around the given byte order let check_options refuse any value other
        // than native, big or little with its usual message.
        rodalume_options_init(&options);
        // Copied as bytes: C lets the parameter hold values C++ may not read as the enum.
        std::memcpy(&options.byte_order, &byte_order, sizeof byte_order);
        RunOptions checked;
        if (int status = check_options(&options, function, checked)) return status;
        RunCallbacks relay(callbacks);
        // The write gets the same relay, temporary names and cancel flag that a file run's request
        // takes.
        const MaybeFailure failure = write_words_file(path, words, n_words, checked.byte_order, relay,
                                                      relay.temporary_names(), relay.cancelled());
        if (failure) return fail_as_tool(*failure);
        return int{RODALUME_OK};
    });
}
