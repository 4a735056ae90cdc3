#pragma once

#include "app/features/calendar/domain/calendar_event_entity.h"
#include "app/features/calendar/domain/calendar_events_stream.h"
#include "app/features/notes/domain/note_entity.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zorva {

// A change of a stored event as the editor makes it. Title, kind and start are always replaced;
// the display time too (none clears it); the other optional values only when given; `allDay` is
// false unless given.
struct CalendarEventUpdate {
    QString title;
    CalendarEventType type = CalendarEventType::Event;
    Instant startAt;
    std::optional<QString> description{};
    std::optional<Instant> endAt{};
    std::optional<Instant> reminderAt{};
    std::optional<QString> displayTime{};
    std::optional<QJsonObject> recurrence{};
    std::optional<QStringList> contactIds{};
    bool allDay = false;
    // What the user removed: each field named here and left none above is cleared in the store and
    // sent as null ("contactIds" as []), where none alone would leave it unchanged.
    struct Clear {
        bool description = false;
        bool reminderAt = false;
        bool recurrence = false;
        bool contactIds = false;
    };
    Clear clear{};
};

// A change of an event the store does not hold: "Event <id> not in local store".
class CalendarEventMissing : public std::logic_error {
public:
    explicit CalendarEventMissing(const QString& id)
        : std::logic_error(("Event " + id + " not in local store").toStdString())
    {
    }
};

// The one place that changes calendar events: every change shows in the local store at once and
// travels to the server through the outbox (feature "calendar"); refresh brings the server's
// window around today into the store without touching local changes still on their way.
class ICalendarRepository {
public:
    virtual ~ICalendarRepository() = default;

    // The stored events (see CalendarEventsStream).
    virtual std::shared_ptr<CalendarEventsStream> watchAll() = 0;
    // How many stored events wait for a conflict decision: once from a fresh read (when the store
    // can answer without waiting), then for every list of the store, until the returned
    // subscription goes.
    virtual std::unique_ptr<CalendarEventsStream::Subscription>
    watchConflictCount(std::function<void(int)> listener) = 0;
    // Never fails: a failure leaves the store as far as it got.
    virtual QCoro::Task<> refresh() = 0;
    // Stores a new event (a new id when its id is empty), pending, and queues its creation.
    virtual QCoro::Task<CalendarEventEntity> create(CalendarEventEntity event) = 0;
    // Throws CalendarEventMissing when the store does not hold `id`.
    virtual QCoro::Task<CalendarEventEntity> update(QString id, CalendarEventUpdate change) = 0;
    virtual QCoro::Task<> deleteEvent(QString id) = 0;
    virtual QCoro::Task<> resolveConflict(QString id, ConflictResolution resolution) = 0;
};

}  // namespace zorva
