/*
 * Reads the ids of a realtime payload as checked texts and keeps the whole object beside them as
 * `record`, so a listener can still reach the fields not read here.
 */
#include "app/features/contacts/domain/contact_event_types.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

ContactRequestEvent ContactRequestEvent::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ContactRequestEvent"));
    return {r.requiredString(QStringLiteral("id")), r.requiredString(QStringLiteral("senderId")), json};
}

ContactAcceptedEvent ContactAcceptedEvent::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ContactAcceptedEvent"));
    return {r.requiredString(QStringLiteral("requestId")), r.optionalString(QStringLiteral("conversationId")), json};
}

}  // namespace zorva
