#include "app/core/utils/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <limits>

namespace zorva {

namespace {

// Suspends a coroutine until a clock timer fires.
class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, std::chrono::milliseconds delay) : clock_(clock), delay_(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        timer_ = clock_.startTimer(delay_, false, [handle] { handle.resume(); });
    }
    void await_resume() noexcept {}

private:
    Clock& clock_;
    std::chrono::milliseconds delay_;
    std::unique_ptr<ClockTimer> timer_;
};

constexpr std::int64_t kMaxQtTimerMs = std::numeric_limits<int>::max();

class QtClockTimer final : public ClockTimer {
public:
    QtClockTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> onFire) : timer_(new QTimer)
    {
        timer_->setSingleShot(!repeating);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(onFire));
        // QTimer counts in int milliseconds: a longer wait would wrap to a negative or tiny one
        // (no timer, or one that fires at once). About 24.8 days is as long as it goes.
        timer_->start(std::clamp<std::chrono::milliseconds>(interval, std::chrono::milliseconds(0),
                                                            std::chrono::milliseconds(kMaxQtTimerMs)));
    }
    // The owner may drop its timer from inside the timer's own callback (a coroutine resumed by it
    // finishes there), so the QTimer goes away later, not in the middle of its signal.
    ~QtClockTimer() override
    {
        timer_->stop();
        timer_->disconnect();
        timer_->deleteLater();
    }
    void stop() override { timer_->stop(); }
    bool isActive() const override { return timer_->isActive(); }

private:
    QTimer* timer_;
};

}  // namespace

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay) { co_await SleepAwaiter(*this, delay); }

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

Instant SystemClock::now() const
{
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return Instant::fromMicrosecondsSinceEpoch(us, true);
}

std::int64_t SystemClock::monotonicMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<ClockTimer> SystemClock::startTimer(std::chrono::milliseconds interval, bool repeating,
                                                    std::function<void()> onFire)
{
    return std::make_unique<QtClockTimer>(interval, repeating, std::move(onFire));
}

}  // namespace zorva
