#pragma once

#include "app/features/calendar/domain/calendar_event_entity.h"

#include <QList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zorva {

// One shared stream of the stored events. The first listener gets a fresh list at once and starts
// the stream's watch of the store; every change of the store then reads the whole list once and
// hands it to every listener. A listener that joins while others listen gets only later lists.
// When the last listener goes, the watch ends; a later first listener starts again with a fresh
// read. A list is always a complete, sorted snapshot. A store still reading gives no list yet; the
// listeners get their first one with the change that follows (the read's end). UI thread only.
class CalendarEventsStream : public std::enable_shared_from_this<CalendarEventsStream> {
public:
    using Events = QList<CalendarEventEntity>;
    using Listener = std::function<void(const Events& events)>;
    // Starts watching the store: calls `changed` after every change until the returned stop runs.
    using Watch = std::function<std::function<void()>(std::function<void()> changed)>;

    // Ends its listener when destroyed; keeps the stream alive until then.
    class Subscription {
    public:
        Subscription(std::shared_ptr<CalendarEventsStream> stream, int id) : stream_(std::move(stream)), id_(id) {}
        ~Subscription() { stream_->cancel(id_); }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

    private:
        std::shared_ptr<CalendarEventsStream> stream_;
        int id_;
    };

    // `read` gives none while the store cannot answer without waiting.
    CalendarEventsStream(std::function<std::optional<Events>()> read, Watch watch);
    ~CalendarEventsStream();

    std::unique_ptr<Subscription> listen(Listener listener);
    int listenerCount() const { return int(listeners_.size()); }
    bool isWatching() const { return bool(stop_); }

private:
    void cancel(int id);
    void deliver();

    std::function<std::optional<Events>()> read_;
    Watch watch_;
    std::function<void()> stop_;
    std::map<int, Listener> listeners_;
    int nextId_ = 0;
};

}  // namespace zorva
