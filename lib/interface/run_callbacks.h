// A run's callbacks as the C interface calls them: progress from a ticker
// thread ten times a second while a phase runs, and once more as it
// completes; the events of a file run; a nonzero return from progress
// turned into the flag the run stops on. Every callback is made under one
// lock, so that the callbacks of a run never overlap.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "files/temporary_name.h"
#include "rodalume.h"
#include "runs/file_run.h"

namespace rodalume {

class RunCallbacks : public FileRunObserver {
public:
    // `callbacks` may be null, and any of its members.
    explicit RunCallbacks(const rodalume_callbacks* callbacks);
    ~RunCallbacks() override;
    RunCallbacks(const RunCallbacks&) = delete;
    RunCallbacks& operator=(const RunCallbacks&) = delete;

    // Raised once progress has returned nonzero.
    const std::atomic<bool>* cancelled() const { return &cancelled_; }
    // The cleanup's record of temporary names; null without a cleanup.
    TemporaryNames* temporary_names() const;

    std::atomic<std::uint64_t>* counter() override { return callbacks_.progress ? &done_ : nullptr; }
    void output_opened() override;
    void phase_started(int pass, int passes, std::uint64_t words_total) override;
    void phase_ended(bool completed) override;
    void input_counted(const SpectrumInput& input) override;
    void planned(const SpectrumReciprocal& plan) override;
    void passes_done() override;
    void output_in_place() override;

private:
    void tick_until_stopped();
    void stop_ticking();
    void call_progress(std::uint64_t done);
    void send(rodalume_event event);

    rodalume_callbacks callbacks_{};
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint64_t> done_{0};
    int pass_ = 0;
    std::uint64_t total_ = 0;

    std::mutex calling_;  // held through every callback
    std::mutex ticking_;
    std::condition_variable stopping_changed_;
    bool stopping_ = false;
    std::thread ticker_;
};

}  // namespace rodalume
