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
// compares ages takes a Clock, so that tests drive virtual time (the testing library's FakeClock)
// instead of sleeping.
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

    // Calls `onFire` after `interval`, once or every `interval` when `repeating`. The system clock
    // waits at most 2^31 - 1 ms (about 24.8 days) and at least 0: a longer interval is cut to that.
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

}  // namespace zorva
