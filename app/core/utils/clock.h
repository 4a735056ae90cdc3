#pragma once

#include "app/core/utils/instant.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace zorva {

// A running timer of a Clock. Destroying it stops it, so a timer owned by an object never fires
// after that object is gone.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The one source of "now", of delays and of timers. Every service that waits, polls, debounces or
// compares ages takes a Clock, so that tests drive virtual time (FakeClock) instead of sleeping.
// Everything runs on the thread that owns the clock (the UI thread).
class Clock {
public:
    virtual ~Clock() = default;

    // The present moment, UTC.
    virtual Instant now() const = 0;
    // A monotonic reading in milliseconds, for measuring intervals (never goes back).
    virtual std::int64_t monotonicMs() const = 0;

    // Resumes the awaiting coroutine after `delay`.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);

    // Calls `onFire` after `interval`, once or every `interval` when `repeating`.
    virtual std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds interval, bool repeating,
                                                   std::function<void()> onFire) = 0;

    // The real clock of the process.
    static Clock& system();
};

// Real time: std::chrono for "now", QTimer for delays.
class SystemClock final : public Clock {
public:
    Instant now() const override;
    std::int64_t monotonicMs() const override;
    std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds interval, bool repeating,
                                           std::function<void()> onFire) override;
};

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
