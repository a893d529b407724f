// The file run and the safe write of the C interface, over file_run.h: the
// progress callback fed from the run's counter, and failures as statuses with
// the tool's message.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "errors.h"
#include "runs/file_run.h"
#include "options.h"
#include "rodalume.h"
#include "summary.h"

using namespace rodalume_library;

namespace {

// Calls the caller's progress function from a thread of its own, a few times
// a second while a phase runs, and once more as the phase completes, so that
// the passes never wait on it.
class ProgressCalls : public rodalume::FileRunObserver {
public:
    ProgressCalls(rodalume_progress progress, void* context) : progress_(progress), context_(context) {}
    ~ProgressCalls() override { stop_ticking(); }

    std::atomic<std::uint64_t>* counter() override { return progress_ ? &done_ : nullptr; }
    void phase_started(int pass, std::uint64_t words_total) override {
        if (!progress_) return;
        stop_ticking();
        pass_ = pass;
        total_ = words_total;
        done_.store(0);
        stopping_ = false;
        ticker_ = std::thread([this] { tick_until_stopped(); });
    }
    void phase_ended(bool completed) override {
        if (!progress_) return;
        stop_ticking();
        // A file that needed no copy reports no copy.
        if (!completed || (pass_ == 0 && done_.load() == 0)) return;
        progress_(context_, pass_, pass_ == 0 ? done_.load() : total_, total_);
    }

private:
    void tick_until_stopped() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!stopping_changed_.wait_for(hold, std::chrono::milliseconds(200), [this] { return stopping_; })) {
            progress_(context_, pass_, done_.load(std::memory_order_relaxed), total_);
        }
    }
    void stop_ticking() {
        if (!ticker_.joinable()) return;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        stopping_changed_.notify_all();
        ticker_.join();
    }

    rodalume_progress progress_;
    void* context_;
    std::atomic<std::uint64_t> done_{0};
    int pass_ = 0;
    std::uint64_t total_ = 0;
    std::mutex lock_;
    std::condition_variable stopping_changed_;
    bool stopping_ = false;
    std::thread ticker_;
};

int fail_as_tool(int status, const rodalume::Failure& failure) {
    return fail_with_message(status, failure.path + ": " + failure.cause);
}

}  // namespace

extern "C" int rodalume_invert_file(const char* input_path, const char* output_path, const rodalume_options* options,
                                    rodalume_progress progress, void* progress_context, rodalume_summary* summary) {
    const char* function = "rodalume_invert_file";
    return guarded(function, [&] {
        if (!input_path) return fail(RODALUME_ERROR_NULL, function, "input_path is null");
        if (!output_path) return fail(RODALUME_ERROR_NULL, function, "output_path is null");
        RunOptions checked;
        if (int status = check_options(options, function, checked)) return status;
        if (!*input_path || !*output_path) {
            return fail(RODALUME_ERROR_OPTIONS, function, std::string(*input_path ? "output" : "input") + "_path is empty");
        }
        rodalume::FileRunRequest request;
        request.input = input_path;
        request.output = output_path;
        request.plan = checked.request;
        request.byte_order = checked.byte_order;
        request.threads = checked.threads;
        request.sync = checked.sync;
        request.strict = checked.strict;
        request.hold_signals_once_committed = false;
        ProgressCalls calls(progress, progress_context);
        rodalume::FileRunResult result;
        const int status = rodalume::run_file(request, calls, result);
        if (summary && (status == RODALUME_OK || status == RODALUME_ERROR_STRICT)) {
            std::vector<rodalume::Warning> warnings;
            if (result.trailing_bytes != 0) warnings.push_back(rodalume::trailing_partial_word(result.trailing_bytes));
            warnings.insert(warnings.end(), result.warnings.begin(), result.warnings.end());
            fill_summary(result.facts, request.plan, warnings, result.kernel, result.threads_run, *summary);
        }
        if (status != RODALUME_OK) return fail_as_tool(status, result.failure);
        return int{RODALUME_OK};
    });
}

extern "C" int rodalume_write_words(const char* path, const float* words, uint64_t n_words,
                                    rodalume_byte_order byte_order) {
    const char* function = "rodalume_write_words";
    return guarded(function, [&] {
        if (!path) return fail(RODALUME_ERROR_NULL, function, "path is null");
        if (!*path) return fail(RODALUME_ERROR_OPTIONS, function, "path is empty");
        if (!words && n_words != 0) return fail(RODALUME_ERROR_NULL, function, "words is null");
        rodalume_options options;
        rodalume_options_init(&options);
        // Copied as bytes: C lets the parameter hold values C++ may not read as the enum.
        std::memcpy(&options.byte_order, &byte_order, sizeof byte_order);
        RunOptions checked;
        if (int status = check_options(&options, function, checked)) return status;
        rodalume::Failure failure;
        const int status = rodalume::write_words_file(path, words, n_words, checked.byte_order, failure);
        if (status != RODALUME_OK) return fail_as_tool(status, failure);
        return int{RODALUME_OK};
    });
}
