#pragma once

#include "app/core/storage/box/box_reader.h"
#include "app/features/calendar/domain/calendar_event_entity.h"
#include "app/features/calendar/domain/calendar_events_stream.h"

#include <QCoroTask>

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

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
//
// A box of thousands of events takes a good part of a second to parse, so the first read can be
// started ahead on a worker (preload), over a connection of its own. While it runs, the streams
// wait for it and hand out their first list when it is in; a read that needs the events at once
// (getAll) takes what the worker has, waiting for it to finish. The source's own writes made
// meanwhile are laid over what the worker read; a change of the box by anyone else makes it read
// again, parsing only what changed.
class CalendarLocalDataSource {
public:
    static constexpr const char* kBoxName = "calendar_events_local";

    explicit CalendarLocalDataSource(BoxStore& boxes);
    ~CalendarLocalDataSource();

    // Every readable event, earliest start first (equal starts in no particular order).
    QList<CalendarEventEntity> getAll() const;
    // As getAll(), or none while a read started by preload() is on its way; the streams hand out
    // their lists once it is in.
    std::optional<QList<CalendarEventEntity>> readyEvents() const;
    // Starts reading the box on a worker unless the copy is up to date or a read is on its way.
    // Nothing for a box in memory or a sealed one (read when first asked); never throws.
    void preload();
    bool isPreloading() const { return reading_ != nullptr; }
    // Finishes once no read on a worker is on its way (at once when none is).
    QCoro::Task<> preloadFinished() const;
    // Gives up the read on its way: one a worker has begun is waited for, so that its connection to
    // the file is closed when this returns (before the box is emptied or its files removed).
    void dropPreload();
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

    // An event as read, with the stored text it was read from.
    struct Decoded {
        QString storedText;
        CalendarEventEntity event;
    };

private:
    struct Read;

    Box& box() const;
    // Follows the changes of the box open now, leaving the copy (and a read of another box) behind
    // when that box is not the one followed so far.
    void follow(Box& current) const;
    void startRead(Box& current, std::function<BoxTexts()> reader) const;
    // Takes the outcome of the read on its way (waiting for it) and makes it the copy.
    // A read of a box changed meanwhile starts again when `readAgainWhenStale`; otherwise the copy
    // stays stale and the caller reads the file.
    void finishRead(bool readAgainWhenStale) const;
    // Whether a read on a worker covers the box open now: a write is then laid over what it reads.
    bool readsInBackground() const;
    void onReadDone(const std::shared_ptr<Read>& read) const;
    void announceRead() const;
    const CalendarEventEntity& decoded(const QString& key, const QString& storedText) const;
    // The in-memory copy for the box open now, read from the file when it is stale.
    void ensureLoaded() const;
    // Whether the in-memory copy is that of the box open now and up to date.
    bool holdsCurrentBox() const;
    // Runs a write of the box while the in-memory copy already shows it; a failed write leaves the
    // copy stale, so the next read goes to the file.
    template <typename Write> void ownWrite(Write write);

    mutable QHash<QString, Decoded> decoded_;

    BoxStore& boxes_;
    // The copy: every readable event by id, and the sorted list handed out (empty when stale).
    mutable QHash<QString, CalendarEventEntity> events_;
    mutable std::optional<QList<CalendarEventEntity>> sorted_;
    mutable bool loaded_ = false;
    mutable QPointer<Box> watched_;
    mutable QMetaObject::Connection watch_;
    bool writing_ = false;
    // The read on a worker, while it runs.
    mutable std::shared_ptr<Read> reading_;
    // The streams waiting for a read on a worker, by their watch; a stream that outlives the source
    // finds them gone.
    struct Waiters {
        std::map<int, std::function<void()>> byId;
        int next = 0;
        std::vector<std::function<void()>> once;
    };
    std::shared_ptr<Waiters> readWaiters_ = std::make_shared<Waiters>();
    // The receiver of the box's signal: the source itself is no QObject.
    std::unique_ptr<QObject> follower_;
};

}  // namespace zorva
