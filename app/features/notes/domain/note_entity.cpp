/*
 * Turns a note into JSON for the local store and back, reads the server's JSON for a note, and
 * builds a one-line text of its fields. Stored text enters through `fromStoredText`, which parses
 * it and hands the object to `fromJson`; `toJson` writes the same keys, so the two must change
 * together. Server notes take their own path through `noteFromServerJson`, which reads no local
 * sync state. A server version kept in `conflictedWith` stays raw JSON, and a small marker object
 * stands in for one when the note was deleted there.
 */
#include "app/features/notes/domain/note_entity.h"

#include "app/core/utils/json_reader.h"

#include <QHash>
#include <QJsonDocument>
#include <QStringList>

namespace zorva {

namespace {

const QString kType = QStringLiteral("NoteEntity");
const QString kServerType = QStringLiteral("ServerNote");

// Used for both writing and reading, so changing a string here also changes how notes already
// stored are read.
const EnumNames<NoteSource> kSourceNames{{NoteSource::Manual, "MANUAL"}, {NoteSource::Assistant, "ASSISTANT"}};

}  // namespace

QString noteSourceName(NoteSource source) { return enumName(source, kSourceNames); }

// Only `toString` uses this form here; the JSON takes its name from `kSourceNames`.
QString noteSourceText(NoteSource source)
{
    return source == NoteSource::Assistant ? QStringLiteral("NoteSource.assistant")
                                           : QStringLiteral("NoteSource.manual");
}

QString conflictResolutionText(ConflictResolution resolution)
{
    return resolution == ConflictResolution::AcceptServer ? QStringLiteral("ConflictResolution.acceptServer")
                                                          : QStringLiteral("ConflictResolution.keepMine");
}

OrderedJson NoteEntity::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.set("id", id)
        .set("title", title)
        .set("content", content)
        .set("source", noteSourceName(source))
        .set("createdAt", createdAt)
        .set("updatedAt", updatedAt)
        .set("localPending", localPending)
        .set("conflictedWith", conflictedWith);
    return json;
}

// A `JsonDecodeError` raised while reading passes to the caller; only `fromStoredText` turns it
// into an empty answer.
NoteEntity NoteEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, kType);
    NoteEntity note;
    note.id = r.requiredString(QStringLiteral("id"));
    note.title = r.requiredString(QStringLiteral("title"));
    note.content = r.requiredString(QStringLiteral("content"));
    note.source = r.enumeration(QStringLiteral("source"), kSourceNames, NoteSource::Manual);
    note.createdAt = r.requiredInstant(QStringLiteral("createdAt"));
    note.updatedAt = r.requiredInstant(QStringLiteral("updatedAt"));
    note.localPending = r.boolean(QStringLiteral("localPending"), false);
    note.conflictedWith = r.optionalObject(QStringLiteral("conflictedWith"));
    return note;
}

// Empty on broken JSON, on a top level that is not an object (`[]` parses but is refused), and on
// fields `fromJson` rejects.
std::optional<NoteEntity> NoteEntity::fromStoredText(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    try {
        return fromJson(doc.object());
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

QString NoteEntity::toString() const
{
    const QString conflict = conflictedWith
        ? QString::fromUtf8(QJsonDocument(*conflictedWith).toJson(QJsonDocument::Compact))
        : QStringLiteral("null");
    const QStringList fields{
        QStringLiteral("id: ") + id,
        QStringLiteral("title: ") + title,
        QStringLiteral("content: ") + content,
        QStringLiteral("source: ") + noteSourceText(source),
        QStringLiteral("createdAt: ") + createdAt.toIsoString(),
        QStringLiteral("updatedAt: ") + updatedAt.toIsoString(),
        QStringLiteral("localPending: ") + (localPending ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("conflictedWith: ") + conflict,
    };
    return QStringLiteral("NoteEntity(") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// An unset field in `c` means "keep the current value", so an empty `conflictedWith` cannot remove
// a conflict; `clearConflict` exists for that.
NoteEntity NoteEntity::copyWith(const Change& c) const
{
    NoteEntity copy = *this;
    if (c.title)
        copy.title = *c.title;
    if (c.content)
        copy.content = *c.content;
    if (c.source)
        copy.source = *c.source;
    if (c.createdAt)
        copy.createdAt = *c.createdAt;
    if (c.updatedAt)
        copy.updatedAt = *c.updatedAt;
    if (c.localPending)
        copy.localPending = *c.localPending;
    if (c.conflictedWith)
        copy.conflictedWith = c.conflictedWith;
    // Comes last, so it wins when `c` carries a new conflict as well.
    if (c.clearConflict)
        copy.conflictedWith.reset();
    return copy;
}

// The stored text holds all eight fields (objects with sorted keys), so equal notes hash alike.
QJsonObject deletedOnServerVersion() { return QJsonObject{{QStringLiteral("deletedOnServer"), true}}; }

bool isDeletedOnServer(const QJsonObject& serverVersion)
{
    // A missing key or a value that is not a JSON boolean, such as the string "true", counts as
    // false.
    return serverVersion.value(QStringLiteral("deletedOnServer")).toBool();
}

size_t qHash(const NoteEntity& value, size_t seed) { return qHash(value.toStoredText(), seed); }

// `localPending` and `conflictedWith` are left at their defaults, so a caller that needs the local
// values must carry them over.
NoteEntity noteFromServerJson(const QJsonObject& json)
{
    const JsonReader r(json, kServerType);
    NoteEntity note;
    note.id = r.requiredString(QStringLiteral("id"));
    note.title = r.string(QStringLiteral("title"));
    note.content = r.string(QStringLiteral("content"));
    // Read without the reader, so an unexpected source never fails the note: a missing value, a
    // number or "assistant" in lower case all become Manual.
    const QJsonValue source = json.value(QStringLiteral("source"));
    note.source = source.isString() && source.toString() == QLatin1String("ASSISTANT") ? NoteSource::Assistant
                                                                                       : NoteSource::Manual;
    note.createdAt = r.requiredInstant(QStringLiteral("createdAt"));
    note.updatedAt = r.requiredInstant(QStringLiteral("updatedAt"));
    return note;
}

}  // namespace zorva
