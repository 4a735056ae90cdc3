#include "app/features/notes/data/notes_local_data_source.h"

#include "app/core/storage/box/box_store.h"
#include "app/core/utils/clock.h"

#include <QTimer>

#include <algorithm>

namespace zorva {

namespace {

const QString kOwnerKey = QStringLiteral("owner");

}  // namespace

NotesWatch::NotesWatch(Box& box, std::function<QList<NoteEntity>()> read, Listener listener)
    : read_(std::move(read)), listener_(std::move(listener))
{
    connect(&box, &Box::changed, this, [this] {
        if (scheduled_)
            return;
        scheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            scheduled_ = false;
            deliver();
        });
    });
    deliver();
}

void NotesWatch::deliver()
{
    const QList<NoteEntity> notes = read_();
    listener_(notes);
}

bool noteListLess(const NoteEntity& a, const NoteEntity& b) { return b.updatedAt.isBefore(a.updatedAt); }

NotesLocalDataSource::NotesLocalDataSource(BoxStore& boxes, Clock& clock) : boxes_(boxes), clock_(clock) {}

Box& NotesLocalDataSource::box() const { return boxes_.openedBox(QString::fromLatin1(kBoxName)); }

Box& NotesLocalDataSource::tombstones() const { return boxes_.openedBox(QString::fromLatin1(kTombstoneBoxName)); }

void NotesLocalDataSource::upsert(const NoteEntity& note)
{
    const QString text = QString::fromUtf8(note.toStoredText());
    box().putText(note.id, text);
    decoded_.insert(note.id, Decoded{text, note});
}

std::optional<NoteEntity> NotesLocalDataSource::getById(const QString& id) const
{
    const std::optional<QString> text = box().getText(id);
    if (!text)
        return std::nullopt;
    const auto cached = decoded_.constFind(id);
    if (cached != decoded_.constEnd() && cached->storedText == *text)
        return cached->note;
    return NoteEntity::fromStoredText(*text);
}

QList<NoteEntity> NotesLocalDataSource::getAll() const
{
    QList<NoteEntity> out;
    QHash<QString, Decoded> kept;
    const QList<QPair<QString, QJsonValue>> entries = box().entries();
    out.reserve(entries.size());
    kept.reserve(entries.size());
    for (const auto& [key, value] : entries) {
        if (!value.isString())
            continue;
        const QString text = value.toString();
        const auto cached = decoded_.constFind(key);
        if (cached != decoded_.constEnd() && cached->storedText == text) {
            out.append(cached->note);
            kept.insert(key, *cached);
            continue;
        }
        std::optional<NoteEntity> note = NoteEntity::fromStoredText(text);
        if (!note)
            continue;
        kept.insert(key, Decoded{text, *note});
        out.append(std::move(*note));
    }
    // Only what the box still holds stays remembered.
    decoded_ = std::move(kept);
    std::stable_sort(out.begin(), out.end(), noteListLess);
    return out;
}

void NotesLocalDataSource::remove(const QString& id)
{
    box().remove(id);
    decoded_.remove(id);
}

void NotesLocalDataSource::apply(const QList<NoteEntity>& upserts, const QStringList& removals)
{
    if (upserts.isEmpty() && removals.isEmpty())
        return;
    QList<QPair<QString, QJsonValue>> puts;
    puts.reserve(upserts.size());
    for (const NoteEntity& note : upserts)
        puts.append({note.id, QString::fromUtf8(note.toStoredText())});
    box().write(puts, removals);
    for (qsizetype i = 0; i < upserts.size(); ++i)
        decoded_.insert(upserts.at(i).id, Decoded{puts.at(i).second.toString(), upserts.at(i)});
    for (const QString& id : removals)
        decoded_.remove(id);
}

std::unique_ptr<NotesWatch> NotesLocalDataSource::watchAll(NotesWatch::Listener listener) const
{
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
        if (!at || at->microsecondsTo(now) > kTombstoneLifeUs)
            expired.append(key);
        else
            live.insert(key);
    }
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
        box().clear();
        tombstones().clear();
        decoded_.clear();
    }
    owner.putText(kOwnerKey, account);
    return dropped;
}

}  // namespace zorva
