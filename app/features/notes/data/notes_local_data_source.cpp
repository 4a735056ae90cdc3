/*
 * Stores notes as text records in a box and answers lists from memory. load() fills a map by id,
 * and getAll() sorts it once and keeps the list until something changes. Writes go to the box
 * first and then to the map, under a flag that stops the box's change signal from discarding the
 * loaded notes; a change signalled without the flag forces a new load. Deletion marks and the
 * owner's id live in two further boxes.
 */
#include "app/features/notes/data/notes_local_data_source.h"

#include "app/core/storage/box/box_store.h"
#include "app/core/utils/clock.h"

#include <algorithm>

namespace zorva {

namespace {

const QString kOwnerKey = QStringLiteral("owner");

}  // namespace

bool noteListLess(const NoteEntity& a, const NoteEntity& b) { return b.updatedAt.isBefore(a.updatedAt); }

NotesLocalDataSource::NotesLocalDataSource(BoxStore& boxes, Clock& clock)
    : boxes_(boxes), clock_(clock), follower_(std::make_unique<QObject>())
{
    // `follower_` is the receiver, so the connection ends with it and the lambda cannot run on a
    // destroyed source.
    QObject::connect(&box(), &Box::changed, follower_.get(), [this] {
        if (!writing_)
            loaded_ = false;
        sorted_.reset();
    });
}

NotesLocalDataSource::~NotesLocalDataSource() = default;

namespace {

// Marks the source's own writes for as long as it lives.
class OwnWrite {
public:
    explicit OwnWrite(bool& flag) : flag_(flag) { flag_ = true; }
    // Runs on an exception too, so a failed write does not leave later changes by others looking
    // like the source's own.
    ~OwnWrite() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

Box& NotesLocalDataSource::box() const { return boxes_.openedBox(QString::fromLatin1(kBoxName)); }

Box& NotesLocalDataSource::tombstones() const { return boxes_.openedBox(QString::fromLatin1(kTombstoneBoxName)); }

void NotesLocalDataSource::load() const
{
    // Filled aside and moved in at the end, so a read that throws leaves the former notes in
    // place.
    QHash<QString, NoteEntity> notes;
    for (const auto& [key, value] : box().entries()) {
        if (!value.isString())
            continue;
        std::optional<NoteEntity> note = NoteEntity::fromStoredText(value.toString());
        if (note)
            notes.insert(key, std::move(*note));
    }
    notes_ = std::move(notes);
    loaded_ = true;
    sorted_.reset();
}

void NotesLocalDataSource::upsert(const NoteEntity& note)
{
    {
        OwnWrite own(writing_);
        box().putText(note.id, QString::fromUtf8(note.toStoredText()));
    }
    if (loaded_)
        notes_.insert(note.id, note);
    // The change signal may already have cleared the list, but one built before the insert would
    // lack this note.
    sorted_.reset();
}

std::optional<NoteEntity> NotesLocalDataSource::getById(const QString& id) const
{
    // Reads the box and not the map, so it needs no load(). An absent record and an unreadable one
    // both answer none.
    const std::optional<QString> text = box().getText(id);
    if (!text)
        return std::nullopt;
    return NoteEntity::fromStoredText(*text);
}

QList<NoteEntity> NotesLocalDataSource::getAll() const
{
    if (!loaded_)
        load();
    if (!sorted_) {
        QList<NoteEntity> out = notes_.values();
        std::stable_sort(out.begin(), out.end(), noteListLess);
        sorted_ = std::move(out);
    }
    // Shared, not copied, until someone changes it.
    return *sorted_;
}

QHash<QString, NoteEntity> NotesLocalDataSource::getAllById() const
{
    if (!loaded_)
        load();
    return notes_;
}

void NotesLocalDataSource::remove(const QString& id)
{
    {
        OwnWrite own(writing_);
        box().remove(id);
    }
    notes_.remove(id);
    sorted_.reset();
}

void NotesLocalDataSource::apply(const QList<NoteEntity>& upserts, const QStringList& removals)
{
    if (upserts.isEmpty() && removals.isEmpty())
        return;
    QList<QPair<QString, QJsonValue>> puts;
    puts.reserve(upserts.size());
    for (const NoteEntity& note : upserts)
        puts.append({note.id, QString::fromUtf8(note.toStoredText())});
    {
        OwnWrite own(writing_);
        box().write(puts, removals);
    }
    sorted_.reset();
    // Before a load there is no map to keep in step; the next load() reads the box as written.
    if (!loaded_)
        return;
    for (const NoteEntity& note : upserts)
        notes_.insert(note.id, note);
    for (const QString& id : removals)
        notes_.remove(id);
}

std::unique_ptr<NotesWatch> NotesLocalDataSource::watchAll(NotesWatch::Listener listener) const
{
    // The reader holds a bare `this`, so the source must outlive the watch.
    return std::make_unique<NotesWatch>(
        box(), [this] { return getAll(); }, std::move(listener));
}

void NotesLocalDataSource::markTombstone(const QString& id)
{
    tombstones().putText(id, clock_.now().toUtc().toIsoString());
}

QSet<QString> NotesLocalDataSource::tombstonedIds()
{
    const Instant now = clock_.now();
    Box& stones = tombstones();
    QSet<QString> live;
    QStringList expired;
    for (const auto& [key, value] : stones.entries()) {
        const std::optional<Instant> at = Instant::parse(value.isString() ? value.toString() : QString());
        // The life is 24 hours in microseconds. A time ahead of the clock gives a negative age and
        // counts as live.
        if (!at || at->microsecondsTo(now) > kTombstoneLifeUs)
            expired.append(key);
        else
            live.insert(key);
    }
    // Deleted after the loop, so the box is not changed while its entries are walked.
    if (!expired.isEmpty())
        stones.write({}, expired);
    return live;
}

bool NotesLocalDataSource::claimFor(const QString& account)
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    Box& owner = boxes_.openBox(QString::fromLatin1(kOwnerBoxName), texts);
    const std::optional<QString> stored = owner.getText(kOwnerKey);
    if (stored == account)
        return false;
    // Notes without an owner were written before owners were kept and belong to whoever claims them.
    const bool dropped = stored.has_value() && (box().length() > 0 || tombstones().length() > 0);
    if (dropped) {
        {
            OwnWrite own(writing_);
            box().clear();
        }
        tombstones().clear();
        notes_.clear();
        sorted_.reset();
    }
    // Written last: if clearing throws, the old owner stays recorded and the next claim starts
    // over.
    owner.putText(kOwnerKey, account);
    return dropped;
}

}  // namespace zorva
