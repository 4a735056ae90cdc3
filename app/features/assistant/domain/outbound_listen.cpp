/*
 * Decodes a listen request: two optional texts are type-checked, and the whole object is kept as
 * `payload`, unread keys included.
 */
#include "app/features/assistant/domain/outbound_listen.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

OutboundListen OutboundListen::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("OutboundListen"));
    return {r.optionalString(QStringLiteral("roomName")), r.optionalString(QStringLiteral("conversationId")), json};
}

}  // namespace zorva
