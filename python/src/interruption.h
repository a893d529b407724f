// Ctrl-C for the library's long calls. Python runs signal handlers on its
// main thread only, and only when that thread asks (PyErr_CheckSignals):
// a call waiting in the library with the GIL released would otherwise see
// its KeyboardInterrupt only once it is over, its output already in place.
// So a long call runs on a thread of its own while the calling thread waits,
// checking for signals every few milliseconds; once a handler raised, the
// run's progress callback asks the library to stop, which it does at its
// next progress tick (ten times a second) or as its phase ends, nothing
// replaced, and the handler's exception is raised. An exception from the
// caller's own progress callable stops the run the same way.
#pragma once

#include <pybind11/pybind11.h>

#include <rodalume.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

namespace rodalume_python {

namespace py = pybind11;

// Runs with fewer words end within tens of milliseconds, even on the
// scalar kernel: one library call each, a Ctrl-C waiting for it. Longer
// scans and applications are cut into sub-runs of this many words (even, as
// pieces must be), with a check for signals between them.
constexpr std::uint64_t uninterrupted_words = std::uint64_t{1} << 21;

class Interruption {
public:
    // `progress`: the caller's progress callable, or None. Called with the
    // GIL held, from the library's threads; the first exception it raises
    // stops the run.
    explicit Interruption(py::object progress = py::none());
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // The callbacks to give the call that run() runs: progress only.
    const rodalume_callbacks* callbacks() const { return &callbacks_; }

    // Runs `call`, which returns a library status, on a thread of its own
    // with the GIL released, while the calling thread checks for signals;
    // needs the GIL. Then raises the exception that stopped the run, if any
    // (even when the run ended too soon to be stopped, since a
    // KeyboardInterrupt must not be lost), else the status as check() does,
    // with the message the library left on the call's thread.
    void run(const std::function<int()>& call);

private:
    static int progress(void* context, int pass, std::uint64_t words_done, std::uint64_t words_total);
    void check_signals();
    void stop_with(std::exception_ptr raised);

    py::object progress_callable_;
    rodalume_callbacks callbacks_{};
    std::atomic<bool> stopping_{false};
    std::exception_ptr raised_;  // the first exception; read and written with the GIL held
};

// Raises what a signal handler raised, such as KeyboardInterrupt, if a
// signal came; for a call made of steps that cannot be stopped, between
// them. Needs the GIL.
void raise_if_signalled();

}  // namespace rodalume_python
