/*
 * Converts a session between its JSON form and the entity; both directions use the same key names,
 * so a renamed key has to change in both.
 */
#include "app/features/sessions/domain/session_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"

namespace zorva {

SessionEntity SessionEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("SessionEntity"));
    SessionEntity session;
    // A failing field throws out of the function, so no half-filled session is returned. With just
    // "id" and "createdAt" present, the four optional fields stay empty and isCurrent is false.
    session.id = r.requiredString(QStringLiteral("id"));
    session.device = r.optionalString(QStringLiteral("device"));
    session.ip = r.optionalString(QStringLiteral("ip"));
    session.location = r.optionalString(QStringLiteral("location"));
    session.createdAt = r.requiredInstant(QStringLiteral("createdAt"));
    session.lastActiveAt = r.optionalInstant(QStringLiteral("lastActiveAt"));
    session.isCurrent = r.boolean(QStringLiteral("isCurrent"), false);
    return session;
}

OrderedJson SessionEntity::toJson() const
{
    return OrderedJson::object()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("device"), device)
        .set(QStringLiteral("ip"), ip)
        .set(QStringLiteral("location"), location)
        .set(QStringLiteral("createdAt"), createdAt)
        .set(QStringLiteral("lastActiveAt"), lastActiveAt)
        .set(QStringLiteral("isCurrent"), isCurrent);
}

}  // namespace zorva
