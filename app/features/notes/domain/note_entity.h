#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>

#include <optional>

namespace zorva {

// Who made a note: typed in the editor, or dictated to the assistant. Wire and stored names
// "MANUAL" and "ASSISTANT".
enum class NoteSource { Manual, Assistant };

QString noteSourceName(NoteSource source);
// "NoteSource.manual", "NoteSource.assistant".
QString noteSourceText(NoteSource source);

// The user's answer to a synchronisation conflict: keep the local version (sent again on top of
// the server's) or take the server's. The calendar settles its own conflicts with it too.
enum class ConflictResolution { KeepMine = 0, AcceptServer = 1 };

// "ConflictResolution.keepMine", "ConflictResolution.acceptServer".
QString conflictResolutionText(ConflictResolution resolution);

// One note as this device knows it. Stored in the box "notes_local" under `id` as the JSON text of
// toJson(); the screens read only that box.
struct NoteEntity {
    QString id;
    QString title;
    QString content;
    NoteSource source = NoteSource::Manual;
    Instant createdAt;
    // The server's last change time as last known here; a local edit leaves it alone, so it is the
    // version an unsent edit is based on (echoed to the server to the microsecond).
    Instant updatedAt;
    // This device holds a change the server has not confirmed yet.
    bool localPending = false;
    // The server's version when a pending change was refused as a conflict.
    std::optional<QJsonObject> conflictedWith;

    bool operator==(const NoteEntity&) const = default;

    // Every key in field order; "conflictedWith" as null when there is none.
    OrderedJson toJson() const;
    QByteArray toStoredText() const { return toJson().toJson(); }
    // "id", "title", "content" texts; "createdAt", "updatedAt" ISO-8601 texts (no zone reads as
    // local time); "source" "MANUAL", "ASSISTANT", missing or null; "localPending" a flag, missing or
    // null; "conflictedWith" an object, missing or null. Throws JsonDecodeError otherwise.
    static NoteEntity fromJson(const QJsonValue& json);
    // As fromJson over a stored text; none for anything that does not read as a note.
    static std::optional<NoteEntity> fromStoredText(const QString& text);

    // "NoteEntity(id: n1, title: ..., conflictedWith: null)", for logs.
    QString toString() const;

    // The fields a copy may replace; an empty one keeps the value. `clearConflict` drops
    // `conflictedWith` (and wins over a given one).
    struct Change {
        std::optional<QString> title{};
        std::optional<QString> content{};
        std::optional<NoteSource> source{};
        std::optional<Instant> createdAt{};
        std::optional<Instant> updatedAt{};
        std::optional<bool> localPending{};
        std::optional<QJsonObject> conflictedWith{};
        bool clearConflict = false;
    };
    NoteEntity copyWith(const Change& change) const;
};

size_t qHash(const NoteEntity& value, size_t seed = 0);

// The server's side of a conflict when the server no longer holds the note at all (deleted on
// another device while a change made here waited): kept in `conflictedWith` like a server version.
QJsonObject deletedOnServerVersion();
bool isDeletedOnServer(const QJsonObject& serverVersion);

// A note object of the server ("id", "createdAt", "updatedAt" required; "title" and "content" texts
// or absent; "source" "ASSISTANT" or anything else for a typed note), read as a synchronised note.
// Throws JsonDecodeError when a required key is missing, of the wrong type, or a time does not parse.
NoteEntity noteFromServerJson(const QJsonObject& json);

}  // namespace zorva

Q_DECLARE_METATYPE(zorva::NoteEntity)
