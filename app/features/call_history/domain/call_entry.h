#pragma once

#include "app/core/utils/instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace zorva {

class Clock;

// Who the other party is when no name of its own is stored with the record: the screens say it in
// the reader's language (`callPartyName`), so a record keeps no words of any language.
enum class CallParty {
    Named,       // `name` / `participantNames` say who it was
    Assistant,   // the user's own call with the AI assistant, nobody else in it
    Unknown,     // nobody named at all
    MeshDevice,  // a mesh peer known only by its device key (`meshDevice`)
};

// One row of the call history: a call the server remembers for the user, or a call this device
// held over the mesh (`isMesh`). Other features read the server's history items through
// `fromJson`, so the item format is kept here.
struct CallEntry {
    // The server's call id, or "mesh-" and the mesh call id in lower-case hexadecimal.
    QString id;
    // The names the record gives for the other party, joined by ", "; empty when it names nobody.
    QString name;
    // One name per participant of a server call, in the record's order; an empty one is a
    // participant the server did not name.
    QStringList participantNames;
    CallParty party = CallParty::Named;
    // The start of the peer's device key, in hexadecimal, for a mesh peer known by nothing else.
    QString meshDevice;
    std::optional<QString> avatarUrl;
    std::optional<QString> userId;
    Instant startedAt;
    std::optional<std::int64_t> durationSec;
    bool isMissed = false;
    bool withAi = false;
    std::optional<QString> conversationId;
    bool hasSummary = false;
    bool hasRecording = false;
    std::optional<QString> aiTwinSummary;
    // The AI twin's conversation, turn by turn ("role", "text"), as the server sent each turn.
    std::optional<QList<QJsonObject>> aiTwinTranscript;
    bool isMesh = false;

    bool operator==(const CallEntry&) const = default;

    // An AI twin summary with more than white space in it.
    bool hasAiTwinSummary() const;

    // Reads one item of GET "/voice/call-history". A key of another JSON type than the format's
    // makes the whole item unreadable (JsonDecodeError), but for "aiTwinTranscript", whose
    // non-list values and non-object turns are left out. A missing or unreadable "startedAt" is
    // the clock's present moment, in local time.
    static CallEntry fromJson(const QJsonObject& json, const Clock& clock);
};

// The words a reader's language gives the parties without a stored name.
struct CallPartyWords {
    QString assistant;
    QString unknown;
    std::function<QString(const QString& device)> meshDevice;
};

// The other party as the reader sees it: the stored names, with the reader's words for the
// assistant, an unnamed participant and a mesh device; never empty.
QString callPartyName(const CallEntry& entry, const CallPartyWords& words);

}  // namespace zorva
