#include "app/core/utils/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <coroutine>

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

class QtClockTimer final : public ClockTimer {
public:
    QtClockTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> onFire)
        : timer_(new QTimer)
    {
        timer_->setSingleShot(!repeating);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(onFire));
        timer_->start(interval);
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

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay)
{
    co_await SleepAwaiter(*this, delay);
}

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

Instant SystemClock::now() const
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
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

// --- FakeClock

struct FakeClock::Entry {
    std::int64_t dueMs = 0;
    std::int64_t intervalMs = 0;
    bool repeating = false;
    bool active = true;
    std::uint64_t seq = 0;
    std::function<void()> onFire;
};

class FakeClock::Timer final : public ClockTimer {
public:
    explicit Timer(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Timer() override { stop(); }
    void stop() override { entry_->active = false; }
    bool isActive() const override { return entry_->active; }

private:
    std::shared_ptr<Entry> entry_;
};

FakeClock::FakeClock(Instant start)
    : now_(start), entries_(std::make_shared<std::vector<std::shared_ptr<Entry>>>())
{
}

FakeClock::~FakeClock() = default;

std::unique_ptr<ClockTimer> FakeClock::startTimer(std::chrono::milliseconds interval, bool repeating,
                                                  std::function<void()> onFire)
{
    auto entry = std::make_shared<Entry>();
    entry->intervalMs = std::max<std::int64_t>(0, interval.count());
    entry->dueMs = elapsedMs_ + entry->intervalMs;
    entry->repeating = repeating && entry->intervalMs > 0;
    entry->seq = nextSeq_++;
    entry->onFire = std::move(onFire);
    entries_->push_back(entry);
    return std::make_unique<Timer>(entry);
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const std::int64_t target = elapsedMs_ + by.count();
    for (;;) {
        // Let coroutines resumed by the previous firing reach their next wait first.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);

        auto& list = *entries_;
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& e) { return !e->active; }), list.end());
        std::shared_ptr<Entry> next;
        for (const auto& e : list) {
            if (e->dueMs > target)
                continue;
            if (!next || e->dueMs < next->dueMs || (e->dueMs == next->dueMs && e->seq < next->seq))
                next = e;
        }
        if (!next)
            break;
        elapsedMs_ = std::max(elapsedMs_, next->dueMs);
        if (next->repeating) {
            next->dueMs += next->intervalMs;
            next->seq = nextSeq_++;
        } else {
            next->active = false;
        }
        auto fire = next->onFire;  // the callback may destroy its own timer
        fire();
    }
    elapsedMs_ = target;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void FakeClock::setNow(const Instant& now)
{
    now_ = now.addMilliseconds(-elapsedMs_);
}

int FakeClock::pendingTimers() const
{
    return static_cast<int>(std::count_if(entries_->begin(), entries_->end(), [](const auto& e) { return e->active; }));
}

}  // namespace zorva
