/*
 * Turns the participant array of a read state into cursors: each element must first pass as a JSON
 * object, then the single-cursor reader takes its fields.
 */
#include "app/features/messenger/domain/participant_cursor.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

ParticipantCursor ParticipantCursor::fromJson(const QJsonObject& json)
{
    // The user id must be there; a participant without a read time keeps an empty lastReadAt.
    const JsonReader r(json, QStringLiteral("ParticipantCursor"));
    return {r.requiredString(QStringLiteral("userId")), r.optionalInstant(QStringLiteral("lastReadAt"))};
}

std::vector<ParticipantCursor> parseParticipantCursors(const QJsonArray& participants)
{
    std::vector<ParticipantCursor> cursors;
    cursors.reserve(static_cast<std::size_t>(participants.size()));
    for (const auto& participant : participants)
        cursors.push_back(ParticipantCursor::fromJson(jsonObject(participant, QStringLiteral("participants"))));
    return cursors;
}

}  // namespace zorva
