/*
 * Runs timers on a virtual millisecond count that advance moves. startTimer puts an entry on the
 * list and returns a handle sharing it; stopping or destroying the handle only marks the entry
 * inactive, and advance erases such entries on its next pass.
 */
#include "app/core/testing/fake_clock.h"

#include <QCoreApplication>

#include <algorithm>

namespace zorva {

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

FakeClock::FakeClock(Instant start) : now_(start), entries_(std::make_shared<std::vector<std::shared_ptr<Entry>>>()) {}

FakeClock::~FakeClock() = default;

std::unique_ptr<ClockTimer> FakeClock::startTimer(std::chrono::milliseconds interval, bool repeating,
                                                  std::function<void()> onFire)
{
    auto entry = std::make_shared<Entry>();
    entry->intervalMs = std::max<std::int64_t>(0, interval.count());
    entry->dueMs = elapsedMs_ + entry->intervalMs;
    // A repeating timer of interval zero becomes a single shot; otherwise it would stay due at the
    // same moment and advance would never end.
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
            // Timers due at the same moment fire in the order of their sequence numbers.
            if (!next || e->dueMs < next->dueMs || (e->dueMs == next->dueMs && e->seq < next->seq))
                next = e;
        }
        if (!next)
            break;
        elapsedMs_ = std::max(elapsedMs_, next->dueMs);
        if (next->repeating) {
            // The next due time counts from the last one. With a 100 ms timer started at 0,
            // advance(250) fires at 100 and 200 and leaves it due at 300. The new sequence number
            // puts it behind timers already waiting for that same moment.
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

// now_ is the reading at elapsed zero, so the elapsed time is taken off here and added again by
// now(). After 5000 ms, setting 12:00:00 stores 11:59:55.
void FakeClock::setNow(const Instant& now) { now_ = now.addMilliseconds(-elapsedMs_); }

int FakeClock::pendingTimers() const
{
    return static_cast<int>(std::count_if(entries_->begin(), entries_->end(), [](const auto& e) { return e->active; }));
}

}  // namespace zorva
