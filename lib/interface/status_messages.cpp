/*
 * Records the last failure of each thread as a message, an error number and a path, and hands them
 * to C callers through the rodalume_last_error functions. fail puts the function's name before a
 * cause, fail_as_tool maps a Failure's kind to a status, and both pass through fail_with_message.
 * Each returns the status it was given, so callers can write `return fail(...)`. A status number
 * can also be turned into its name.
 */
#include "status_messages.h"

#include <cstdio>

namespace rodalume {

namespace {
// Being thread_local, each thread's failure is kept apart from the others'. The pointers that
// rodalume_last_error and rodalume_last_error_path return stay valid until this thread records
// another failure.
thread_local std::string last_error;
thread_local int last_error_number = 0;
thread_local std::string last_error_path;
}  // namespace

// If building the message throws, the status is still recorded and returned, with an empty
// message.
int fail(int status, const char* function, const std::string& cause) {
    try {
        return fail_with_message(status, std::string(function) + ": " + cause);
    } catch (...) {
        return fail_with_message(status, "");
    }
}

// The error number is stored outside the try, since that store cannot throw. If either string
// cannot be copied, both are cleared, so no earlier message is left paired with the new status.
int fail_with_message(int status, const std::string& message, int error_number, const std::string& path) {
    last_error_number = error_number;
    try {
        last_error = message;
        last_error_path = path;
    } catch (...) {
        // No room for the message: the status alone must do.
        last_error.clear();
        last_error_path.clear();
    }
    return status;
}

// Any kind not listed maps to RODALUME_ERROR_OUTPUT. The path is recorded on its own only when
// there is an error number.
int fail_as_tool(const Failure& failure) {
    int status = RODALUME_ERROR_OUTPUT;
    switch (failure.kind) {
        case FailureKind::input: status = RODALUME_ERROR_INPUT; break;
        case FailureKind::output: status = RODALUME_ERROR_OUTPUT; break;
        case FailureKind::refused: status = RODALUME_ERROR_REFUSED; break;
        case FailureKind::strict: status = RODALUME_ERROR_STRICT; break;
        case FailureKind::cancelled: status = RODALUME_ERROR_CANCELLED; break;
    }
    return fail_with_message(status, failure.path + ": " + failure.cause, failure.error_number,
                             failure.error_number ? failure.path : std::string());
}

// Nine significant digits: 0.1 gives "0.1", and 1234567890 gives "1.23456789e+09".
std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace rodalume

using namespace rodalume;

extern "C" const char* rodalume_last_error(void) { return last_error.c_str(); }

extern "C" int rodalume_last_error_number(void) { return last_error_number; }

extern "C" const char* rodalume_last_error_path(void) { return last_error_path.c_str(); }

// Any number not listed gives "unknown status", never a null pointer.
extern "C" const char* rodalume_status_name(int status) {
    switch (status) {
        case RODALUME_OK: return "RODALUME_OK";
        case RODALUME_ERROR_NULL: return "RODALUME_ERROR_NULL";
        case RODALUME_ERROR_OPTIONS: return "RODALUME_ERROR_OPTIONS";
        case RODALUME_ERROR_WORDS: return "RODALUME_ERROR_WORDS";
        case RODALUME_ERROR_INCOMPLETE: return "RODALUME_ERROR_INCOMPLETE";
        case RODALUME_ERROR_CORRUPT: return "RODALUME_ERROR_CORRUPT";
        case RODALUME_ERROR_MEMORY: return "RODALUME_ERROR_MEMORY";
        case RODALUME_ERROR_INPUT: return "RODALUME_ERROR_INPUT";
        case RODALUME_ERROR_OUTPUT: return "RODALUME_ERROR_OUTPUT";
        case RODALUME_ERROR_REFUSED: return "RODALUME_ERROR_REFUSED";
        case RODALUME_ERROR_STRICT: return "RODALUME_ERROR_STRICT";
        case RODALUME_ERROR_CANCELLED: return "RODALUME_ERROR_CANCELLED";
    }
    return "unknown status";
}
