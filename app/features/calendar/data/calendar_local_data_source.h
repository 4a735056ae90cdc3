#pragma once

#include "app/features/calendar/domain/calendar_event_entity.h"
#include "app/features/calendar/domain/calendar_events_stream.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zorva {

class Box;
class BoxStore;

// The calendar's own copy of the events: the open text box "calendar_events_local", one stored
// JSON text per event under its id. The box is the only truth; the source keeps just the records
// it decoded last, by their stored text, so a read after a refresh parses only what changed. An
// entry that does not decode is invisible to every read and stays in the box until something
// overwrites or removes its key. Failures of the box itself reach the caller. UI thread only.
class CalendarLocalDataSource {
public:
    static constexpr const char* kBoxName = "calendar_events_local";

    explicit CalendarLocalDataSource(BoxStore& boxes);

    // Every readable event, earliest start first (equal starts in no particular order).
    QList<CalendarEventEntity> getAll() const;
    // None when the key is absent or its entry does not decode.
    std::optional<CalendarEventEntity> getById(const QString& id) const;
    void upsert(const CalendarEventEntity& event);
    // Removing an absent id is no error.
    void remove(const QString& id);
    // The upserts and removals in one write: all of them land, or none does; one change.
    void apply(const QList<CalendarEventEntity>& upserts, const QStringList& removals);
    // Empties the box (the events of an account that signed out).
    void clear();
    // A new shared stream of the stored events (see CalendarEventsStream); it re-reads after
    // every change of the box, whoever made it.
    std::shared_ptr<CalendarEventsStream> watchAll() const;

private:
    Box& box() const;
    const CalendarEventEntity& decoded(const QString& key, const QString& storedText) const;

    struct Decoded {
        QString storedText;
        CalendarEventEntity event;
    };
    mutable QHash<QString, Decoded> decoded_;

    BoxStore& boxes_;
};

}  // namespace zorva
