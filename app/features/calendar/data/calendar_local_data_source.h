#pragma once

#include "app/features/calendar/domain/calendar_event_entity.h"
#include "app/features/calendar/domain/calendar_events_stream.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zorva {

class Box;
class BoxStore;

// The calendar's own copy of the events: the open text box "calendar_events_local", one stored
// JSON text per event under its id. The box is the only truth. The source keeps the events it read
// in memory, sorted, so the page and its listeners read them without going to the file: its own
// writes update that copy before the box announces them, and a change of the box made by anyone
// else (or a box opened anew) makes the next read go to the file again, where only the entries
// whose stored text changed are parsed. An entry that does not decode is invisible to every read
// and stays in the box until something overwrites or removes its key. Failures of the box itself
// reach the caller. UI thread only.
class CalendarLocalDataSource {
public:
    static constexpr const char* kBoxName = "calendar_events_local";

    explicit CalendarLocalDataSource(BoxStore& boxes);
    ~CalendarLocalDataSource();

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
    // The in-memory copy for the box open now, read from the file when it is stale.
    void ensureLoaded() const;
    // Whether the in-memory copy is that of the box open now and up to date.
    bool holdsCurrentBox() const;
    // Runs a write of the box while the in-memory copy already shows it; a failed write leaves the
    // copy stale, so the next read goes to the file.
    template <typename Write> void ownWrite(Write write);

    struct Decoded {
        QString storedText;
        CalendarEventEntity event;
    };
    mutable QHash<QString, Decoded> decoded_;

    BoxStore& boxes_;
    // The copy: every readable event by id, and the sorted list handed out (empty when stale).
    mutable QHash<QString, CalendarEventEntity> events_;
    mutable std::optional<QList<CalendarEventEntity>> sorted_;
    mutable bool loaded_ = false;
    mutable QPointer<Box> watched_;
    mutable QMetaObject::Connection watch_;
    bool writing_ = false;
    // The receiver of the box's signal: the source itself is no QObject.
    std::unique_ptr<QObject> follower_;
};

}  // namespace zorva
