// How the C interface fails: a status to return and a message, naming the
// function and the cause, kept for rodalume_last_error() on the thread that
// failed. No C++ exception leaves the interface.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include "files/failure.h"
#include "rodalume.h"

namespace rodalume {

// Keeps "FUNCTION: CAUSE" as the thread's last error and returns `status`.
int fail(int status, const char* function, const std::string& cause);

// Keeps `message` itself (a file run's "PATH: CAUSE") as the thread's last
// error and returns `status`; with the system's `error_number` and the `path`
// it concerns where the cause is the system's.
int fail_with_message(int status, const std::string& message, int error_number = 0, const std::string& path = "");

// Keeps a run's failure, "PATH: CAUSE", as the thread's last error and
// returns the status of its kind: the one place a kind becomes a status.
int fail_as_tool(const Failure& failure);

// `value` as a short decimal for a message, such as "1e+30" or "nan".
std::string decimal(double value);

// Runs `body`, which returns a status, turning any exception into a status and
// a message: the only exceptions the library's code throws are of memory and
// other resources running out.
template <class Body>
rodalume_status guarded(const char* function, Body body) noexcept {
    int status;
    try {
        status = body();
    } catch (const std::bad_alloc&) {
        status = fail(RODALUME_ERROR_MEMORY, function, "out of memory");
    } catch (const std::exception& exception) {
        status = fail(RODALUME_ERROR_MEMORY, function, std::string("out of resources: ") + exception.what());
    } catch (...) {
        status = fail(RODALUME_ERROR_MEMORY, function, "out of resources");
    }
    return static_cast<rodalume_status>(status);
}

}  // namespace rodalume
