#pragma once

#include "app/core/utils/clock.h"

#include <memory>
#include <vector>

namespace zorva {

// Virtual time for tests: nothing moves until `advance` is called, which fires every timer that
// falls due, in order of due time, and lets the event loop run the resumed coroutines in between.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start = Instant::fromUtc(2026, 1, 1, 12));
    ~FakeClock() override;

    Instant now() const override { return now_.addMilliseconds(elapsedMs_); }
    std::int64_t monotonicMs() const override { return elapsedMs_; }
    std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds interval, bool repeating,
                                           std::function<void()> onFire) override;

    void advance(std::chrono::milliseconds by);
    // Sets the wall-clock reading without firing timers (a clock jump).
    void setNow(const Instant& now);
    int pendingTimers() const;

private:
    struct Entry;
    class Timer;
    Instant now_;
    std::int64_t elapsedMs_ = 0;
    std::uint64_t nextSeq_ = 0;
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> entries_;
};

}  // namespace zorva
