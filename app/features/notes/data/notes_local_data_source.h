#pragma once

#include "app/core/storage/box/box_watch.h"
#include "app/features/notes/domain/note_entity.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zorva {

class Box;
class BoxStore;
class Clock;

// A listener of the notes box; its lists are newest `updatedAt` first.
class NotesWatch : public BoxWatch<NoteEntity> {
public:
    using BoxWatch::BoxWatch;
};

// The notes of this device: the open text box "notes_local" (one record per note under its id) and
// "notes_tombstones" (ids of notes deleted here, with the deletion time). The boxes are the truth;
// the source keeps the readable notes it loaded, follows its own writes, and loads again after a
// change it did not make, so that listing a long list after an edit does not read the whole box.
// Records that do not read as a note are skipped and left in the box. Every operation is
// synchronous, so a caller's read-check-write is never interleaved. Box failures reach the caller.
// The box must be open when the source is made. UI thread only.
//
// The notes belong to the account that wrote them: its id sits in the box "notes_owner", and the
// notes and tombstones of any other account are dropped before a new one claims them.
class NotesLocalDataSource {
public:
    static constexpr const char* kBoxName = "notes_local";
    static constexpr const char* kTombstoneBoxName = "notes_tombstones";
    static constexpr const char* kOwnerBoxName = "notes_owner";
    // A tombstone lives this long; one exactly this old stays.
    static constexpr std::int64_t kTombstoneLifeUs = 86'400'000'000LL;

    NotesLocalDataSource(BoxStore& boxes, Clock& clock);
    ~NotesLocalDataSource();

    void upsert(const NoteEntity& note);
    std::optional<NoteEntity> getById(const QString& id) const;
    // Every readable record, newest `updatedAt` first.
    QList<NoteEntity> getAll() const;
    // Every readable record by id (shared with the source, not copied, until either changes).
    QHash<QString, NoteEntity> getAllById() const;
    // Removing an absent id is no error.
    void remove(const QString& id);
    // The upserts and removals in one write: all of them land, or none does.
    void apply(const QList<NoteEntity>& upserts, const QStringList& removals);
    std::unique_ptr<NotesWatch> watchAll(NotesWatch::Listener listener) const;
    // Records the id as deleted now.
    void markTombstone(const QString& id);
    // The live tombstones; expired and unreadable ones are deleted first.
    QSet<QString> tombstonedIds();

    // Makes `account` the owner of the notes; the notes and tombstones of another account go first
    // (answers whether they did). Notes without an owner are kept.
    bool claimFor(const QString& account);

private:
    Box& box() const;
    Box& tombstones() const;

    void load() const;

    // The readable notes, while `loaded_`.
    mutable QHash<QString, NoteEntity> notes_;
    mutable bool loaded_ = false;
    // getAll()'s list while nothing changed: every listener of a change reads the same list.
    mutable std::optional<QList<NoteEntity>> sorted_;
    // Set while the source writes, so that its own writes keep what it loaded.
    bool writing_ = false;
    std::unique_ptr<QObject> follower_;

    BoxStore& boxes_;
    Clock& clock_;
};

// Newest `updatedAt` first.
bool noteListLess(const NoteEntity& a, const NoteEntity& b);

}  // namespace zorva
