/*
 * Decodes two server answers from JSON, field by field, through a JsonReader created with the
 * answer type's name.
 */
#include "app/features/calls/domain/call_room_answers.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

RoomTokenAnswer RoomTokenAnswer::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("RoomTokenAnswer"));
    RoomTokenAnswer answer;
    // The token is the one field without which decoding fails; a missing room name just stays
    // unset.
    answer.token = r.requiredString(QStringLiteral("token"));
    answer.roomName = r.optionalString(QStringLiteral("roomName"));
    return answer;
}

PublicRoomInfo PublicRoomInfo::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("PublicRoomInfo"));
    PublicRoomInfo info;
    info.creatorName = r.optionalString(QStringLiteral("creatorName"));
    info.creatorAvatar = r.optionalString(QStringLiteral("creatorAvatar"));
    info.title = r.optionalString(QStringLiteral("title"));
    // An absent flag reads as false, so such a room counts as needing no password.
    info.requiresPassword = r.optionalBool(QStringLiteral("requiresPassword")).value_or(false);
    return info;
}

}  // namespace zorva
