#include "run_callbacks.h"

#include <chrono>

#include "cleanup.h"
#include "summary.h"

namespace rodalume {

namespace {

// Ten times a second: a stop asked for in a callback (such as Python's on
// Ctrl-C, which answers at the next tick) comes soon after it is
// asked for; a progress line draws at its own pace from these ticks.
constexpr std::chrono::milliseconds tick_interval{100};

rodalume_event event_of(rodalume_event_kind kind) {
    rodalume_event event{};
    event.kind = kind;
    return event;
}

}  // namespace

RunCallbacks::RunCallbacks(const rodalume_callbacks* callbacks) {
    if (callbacks) callbacks_ = *callbacks;
}

RunCallbacks::~RunCallbacks() { stop_ticking(); }

TemporaryNames* RunCallbacks::temporary_names() const {
    return callbacks_.cleanup ? &callbacks_.cleanup->names : nullptr;
}

void RunCallbacks::output_opened() { send(event_of(RODALUME_EVENT_OUTPUT_OPENED)); }

void RunCallbacks::phase_started(int pass, int passes, std::uint64_t words_total) {
    stop_ticking();
    pass_ = pass;
    total_ = words_total;
    done_.store(0);
    rodalume_event event = event_of(RODALUME_EVENT_PASS_STARTED);
    event.pass = pass;
    event.passes = passes;
    event.words_total = words_total;
    send(event);
    if (!callbacks_.progress) return;
    stopping_ = false;
    ticker_ = std::thread([this] { tick_until_stopped(); });
}

void RunCallbacks::phase_ended(bool completed) {
    stop_ticking();
    // An input that needed no copy reports no copy.
    if (callbacks_.progress && completed && !(pass_ == 0 && done_.load() == 0)) {
        call_progress(pass_ == 0 ? done_.load() : total_);
    }
    rodalume_event event = event_of(RODALUME_EVENT_PASS_ENDED);
    event.pass = pass_;
    event.completed = completed;
    send(event);
}

void RunCallbacks::input_counted(const SpectrumInput& input) {
    rodalume_event event = event_of(RODALUME_EVENT_INPUT_COUNTED);
    event.words = input.words;
    event.trailing_bytes = input.trailing_bytes;
    // The warning as the summary gives it, made by the summary's own hands.
    rodalume_summary trailing;
    if (input.trailing_bytes != 0) {
        fill_summary(RunFacts{}, PlanRequest{}, {trailing_partial_word(input.trailing_bytes)}, "", 0, trailing);
        event.warning = &trailing.warnings[0];
    }
    send(event);
}

void RunCallbacks::planned(const SpectrumReciprocal& plan) {
    rodalume_event event = event_of(RODALUME_EVENT_PLANNED);
    event.peak = plan.peakout;
    event.factor = plan.final_factor;
    send(event);
}

void RunCallbacks::passes_done() { send(event_of(RODALUME_EVENT_PASSES_DONE)); }

void RunCallbacks::output_in_place() { send(event_of(RODALUME_EVENT_OUTPUT_IN_PLACE)); }

void RunCallbacks::tick_until_stopped() {
    std::unique_lock<std::mutex> hold(ticking_);
    while (!stopping_changed_.wait_for(hold, tick_interval, [this] { return stopping_; })) {
        hold.unlock();
        call_progress(done_.load(std::memory_order_relaxed));
        hold.lock();
    }
}

void RunCallbacks::stop_ticking() {
    if (!ticker_.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(ticking_);
        stopping_ = true;
    }
    stopping_changed_.notify_all();
    ticker_.join();
}

void RunCallbacks::call_progress(std::uint64_t done) {
    const std::lock_guard<std::mutex> hold(calling_);
    // A caller that asked the run to stop is not asked again while it stops.
    if (cancelled_.load()) return;
    if (callbacks_.progress(callbacks_.context, pass_, done, total_) != 0) cancelled_.store(true);
}

void RunCallbacks::send(rodalume_event event) {
    if (!callbacks_.event) return;
    const std::lock_guard<std::mutex> hold(calling_);
    callbacks_.event(callbacks_.context, &event);
}

}  // namespace rodalume
