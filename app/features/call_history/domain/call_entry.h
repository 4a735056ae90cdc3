#pragma once

#include "app/core/utils/instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace zorva {

class Clock;

// One row of the call history: a call the server remembers for the user, or a call this device
// held over the mesh (`isMesh`). Other features read the server's history items through
// `fromJson`, so the item format is kept here.
struct CallEntry {
    // The server's call id, or "mesh-" and the mesh call id in lower-case hexadecimal.
    QString id;
    // The other party as shown; never empty.
    QString name;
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

}  // namespace zorva
