#pragma once

#include "app/core/utils/instant.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace zorva {

// How far one participant of a conversation has read.
struct ParticipantCursor {
    QString userId;
    std::optional<Instant> lastReadAt;

    bool operator==(const ParticipantCursor&) const = default;

    static ParticipantCursor fromJson(const QJsonObject& json);
};

// The participant list of one conversation's read state, in the same order; an element that is
// not a well-formed participant object fails the whole list (JsonDecodeError).
std::vector<ParticipantCursor> parseParticipantCursors(const QJsonArray& participants);

}  // namespace zorva
