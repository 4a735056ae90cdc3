#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zorva {

enum class AssistantTurnStatus { toolCalls, finalText };

// One answer of the text chat's turn endpoint: either tool calls for the client to run (with the
// assistant message that asked for them, handed back on the next turn) or the end of the turn.
// A final answer's text is not kept: it reaches the thread as a message.
struct AssistantTurnResult {
    AssistantTurnStatus status = AssistantTurnStatus::finalText;
    std::optional<QJsonObject> assistantMessage;
    std::optional<QList<QJsonObject>> toolCalls;

    // Strict: a "tool_calls" answer needs a "toolCalls" list of objects ("assistantMessage" an
    // object, null or absent); any other answer needs "text" and "messageId" to be texts, null or
    // absent. JsonDecodeError otherwise.
    static AssistantTurnResult fromJson(const QJsonValue& json);
    bool operator==(const AssistantTurnResult&) const = default;
};

}  // namespace zorva
