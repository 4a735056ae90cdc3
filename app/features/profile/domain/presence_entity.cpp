/*
 * Decodes a presence answer into a value and converts that value into the input of the last-seen
 * wording.
 */
#include "app/features/profile/domain/presence_entity.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

PresenceEntity PresenceEntity::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("PresenceEntity"));
    PresenceEntity presence;
    presence.isOnline = r.optionalBool(QStringLiteral("isOnline"));
    presence.lastSeenAt = r.optionalInstant(QStringLiteral("lastSeenAt"));
    // A missing "hidden" counts as false, unlike the other two fields, which can stay unset.
    presence.hidden = r.boolean(QStringLiteral("hidden"), false);
    return presence;
}

LastSeenInput PresenceEntity::lastSeenInput() const
{
    LastSeenInput input;
    input.isOnline = isOnline;
    // Without a time, the input keeps its own default.
    if (lastSeenAt)
        input.lastSeenAt = lastSeenAt->toDateTime();
    input.hidden = hidden;
    return input;
}

}  // namespace zorva
