#include "interruption.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "status.h"

namespace rodalume_python {

namespace {

// How often the waiting thread looks for a signal: a small part of the
// library's own delay in stopping (up to its next progress tick), and rare
// enough that taking the GIL for it costs other Python threads nothing.
constexpr std::chrono::milliseconds signal_check_interval{20};

}  // namespace

Interruption::Interruption(py::object progress) : progress_callable_(std::move(progress)) {
    callbacks_.progress = &Interruption::progress;
    callbacks_.context = this;
}

int Interruption::progress(void* context, int pass, std::uint64_t words_done, std::uint64_t words_total) {
    auto& self = *static_cast<Interruption*>(context);
    if (self.stopping_.load()) return 1;
    if (self.progress_callable_.is_none()) return 0;
    py::gil_scoped_acquire hold;
    // Checked again with the GIL: a signal may have stopped the run meanwhile.
    if (self.raised_) return 1;
    try {
        self.progress_callable_(pass, words_done, words_total);
    } catch (...) {
        self.stop_with(std::current_exception());
        return 1;
    }
    return 0;
}

void Interruption::check_signals() {
    py::gil_scoped_acquire hold;
    if (raised_) return;
    if (PyErr_CheckSignals() != 0) stop_with(std::make_exception_ptr(py::error_already_set()));
}

void Interruption::stop_with(std::exception_ptr raised) {
    raised_ = std::move(raised);
    stopping_.store(true);
}

void Interruption::run(const std::function<int()>& call) {
    std::mutex finishing;
    std::condition_variable finished_changed;
    bool finished = false;
    int status = RODALUME_OK;
    std::string message, path;
    int error_number = 0;
    {
        py::gil_scoped_release release;
        std::thread worker([&] {
            const int outcome = call();
            // The message is the calling thread's, which is this one.
            const std::string why = outcome == RODALUME_OK ? "" : rodalume_last_error();
            const std::string where = outcome == RODALUME_OK ? "" : rodalume_last_error_path();
            const int number = outcome == RODALUME_OK ? 0 : rodalume_last_error_number();
            const std::lock_guard<std::mutex> hold(finishing);
            status = outcome;
            message = why;
            path = where;
            error_number = number;
            finished = true;
            finished_changed.notify_all();
        });
        std::unique_lock<std::mutex> hold(finishing);
        while (!finished_changed.wait_for(hold, signal_check_interval, [&] { return finished; })) {
            hold.unlock();
            check_signals();
            hold.lock();
        }
        hold.unlock();
        worker.join();
    }
    if (raised_) std::rethrow_exception(raised_);
    check(status, message.c_str(), error_number, path.c_str());
}

void raise_if_signalled() {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

}  // namespace rodalume_python
