/*
 * Turns one streamed piece of a reply from JSON into a value; both keys are required, so a piece
 * lacking either throws.
 */
#include "app/features/messenger/domain/analyst_chunk.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

AnalystChunk AnalystChunk::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("AnalystChunk"));
    return {r.requiredString(QStringLiteral("conversationId")), r.requiredString(QStringLiteral("text"))};
}

}  // namespace zorva
