#pragma once

#include "app/core/storage/outbox_op.h"
#include "app/features/calendar/domain/i_calendar_repository.h"

#include <QList>

#include <functional>
#include <memory>

namespace zorva {

class CalendarLocalDataSource;
class CalendarRemoteDataSource;
class Clock;
class OutboxQueue;
class OutboxReplayService;

// The calendar over the box "calendar_events_local" and the outbox.
//
// Writes change the store first and then queue one outbox record of feature "calendar" through
// the replay service, which starts sending at once: a creation (the server form of the stored
// event), a change (the change body, stamped with the version it was made on) or a deletion.
// Records of one event are squashed: a change while the creation still waits is merged into it;
// a second change replaces the first; a deletion of an event the server never got sends nothing.
// A record already on its way is never merged into, since it is about to be removed: a change
// then is queued after it, and a deletion is sent after the creation lands.
//
// Refresh reads the window from 30 days back to 90 days ahead and writes it in one go: server
// rows replace local copies that are not pending and add new events; rows of events whose
// deletion is queued are ignored; local events in the window that the server no longer lists are
// removed unless pending. UI thread only.
class CalendarRepositoryImpl final : public ICalendarRepository {
public:
    static constexpr const char* kFeature = "calendar";
    static constexpr std::int64_t kWindowBackSeconds = 30LL * 86400;
    static constexpr std::int64_t kWindowAheadSeconds = 90LL * 86400;

    CalendarRepositoryImpl(CalendarLocalDataSource& local, CalendarRemoteDataSource& remote, OutboxQueue& queue,
                           OutboxReplayService& replay, Clock& clock, std::function<QString()> newId);

    std::shared_ptr<CalendarEventsStream> watchAll() override;
    std::unique_ptr<CalendarEventsStream::Subscription> watchConflictCount(std::function<void(int)> listener) override;
    QCoro::Task<> refresh() override;
    QCoro::Task<CalendarEventEntity> create(CalendarEventEntity event) override;
    QCoro::Task<CalendarEventEntity> update(QString id, CalendarEventUpdate change) override;
    QCoro::Task<> deleteEvent(QString id) override;
    QCoro::Task<> resolveConflict(QString id, ConflictResolution resolution) override;

    // The server's form of an event, read: "type" in any case (unknown or absent: an event),
    // "title" "" and "createdBy" "MANUAL" when absent, "recurrence" only when an object; never
    // pending, no conflict. Throws JsonDecodeError without "id", "startAt", "createdAt" or
    // "updatedAt", or for a value of the wrong type.
    static CalendarEventEntity entityFromServerJson(const QJsonObject& json);
    // The server's form of a new event: title, description?, type, startAt, endAt?, allDay,
    // reminderAt?, displayTime?, recurrence?, contactIds, createdBy; times in UTC.
    static OrderedJson toServerJson(const CalendarEventEntity& event);
    // The body of a change: title, description?, type, startAt, endAt?, allDay, reminderAt?,
    // displayTime (null when none), recurrence?, contactIds?; times in UTC.
    static OrderedJson changeBody(const CalendarEventUpdate& change);

private:
    // A pending record stamped now, after every record in `earlier`.
    OutboxOp newRecord(OutboxOpKind kind, const QString& eventId, const QList<OutboxOp>& earlier = {}) const;
    QCoro::Task<QList<OutboxOp>> recordsOf(QString eventId);

    CalendarLocalDataSource& local_;
    CalendarRemoteDataSource& remote_;
    OutboxQueue& queue_;
    OutboxReplayService& replay_;
    Clock& clock_;
    std::function<QString()> newId_;
    // Gone with the repository: a refresh whose worker finishes after that ends without touching it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorva
