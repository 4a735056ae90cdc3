#include "app/features/calendar/domain/calendar_events_stream.h"

#include <vector>

namespace zorva {

CalendarEventsStream::CalendarEventsStream(std::function<std::optional<Events>()> read, Watch watch)
    : read_(std::move(read)), watch_(std::move(watch))
{
}

CalendarEventsStream::~CalendarEventsStream()
{
    if (stop_)
        stop_();
}

std::unique_ptr<CalendarEventsStream::Subscription> CalendarEventsStream::listen(Listener listener)
{
    const int id = nextId_++;
    const bool first = listeners_.empty();
    listeners_.emplace(id, listener);
    auto subscription = std::make_unique<Subscription>(shared_from_this(), id);
    if (first) {
        // The first read fails as the store does; the listener is not kept then.
        std::optional<Events> events;
        try {
            events = read_();
        } catch (...) {
            listeners_.erase(id);
            throw;
        }
        if (events)
            listener(*events);
        if (listeners_.count(id) && !stop_)
            stop_ = watch_([this] { deliver(); });
    }
    return subscription;
}

void CalendarEventsStream::cancel(int id)
{
    listeners_.erase(id);
    if (listeners_.empty() && stop_) {
        const std::function<void()> stop = std::move(stop_);
        stop_ = nullptr;
        stop();
    }
}

void CalendarEventsStream::deliver()
{
    if (listeners_.empty())
        return;
    const std::optional<Events> read = read_();
    if (!read)
        return;
    const Events& events = *read;
    // A listener may leave, or let another join, while it is handed the list: those who listened
    // when the change came get it, once each.
    std::vector<int> ids;
    ids.reserve(listeners_.size());
    for (const auto& [id, _] : listeners_)
        ids.push_back(id);
    for (const int id : ids) {
        const auto it = listeners_.find(id);
        if (it != listeners_.end()) {
            const Listener listener = it->second;
            listener(events);
        }
    }
}

}  // namespace zorva
