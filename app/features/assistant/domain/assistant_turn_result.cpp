/*
 * Decodes one turn answer by its "status": "tool_calls" gives calls to run, and any other or
 * missing status ends the turn.
 */
#include "app/features/assistant/domain/assistant_turn_result.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

AssistantTurnResult AssistantTurnResult::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("AssistantTurnResult"));
    AssistantTurnResult result;
    if (r.object().value(QStringLiteral("status")) == QJsonValue(QStringLiteral("tool_calls"))) {
        result.status = AssistantTurnStatus::toolCalls;
        result.assistantMessage = r.optionalObject(QStringLiteral("assistantMessage"));
        QList<QJsonObject> calls;
        for (const QJsonValue& call : r.requiredArray(QStringLiteral("toolCalls"))) {
            if (!call.isObject())
                r.fail(QStringLiteral("toolCalls"), QStringLiteral("an element is not an object"));
            calls.append(call.toObject());
        }
        // An empty "toolCalls" list still sets the optional, so it stays distinct from a final
        // answer, where it is unset.
        result.toolCalls = std::move(calls);
        return result;
    }
    (void)r.optionalString(QStringLiteral("text"));
    (void)r.optionalString(QStringLiteral("messageId"));
    // The two reads above only check the types; their values are dropped.
    result.status = AssistantTurnStatus::finalText;
    return result;
}

}  // namespace zorva
