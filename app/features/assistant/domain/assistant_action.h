#pragma once

#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

enum class AssistantActionType {
    messageSent,
    eventCreated,
    analystReply,
    callMade,
    contactAdded,
    channelPost,
    webLink
};

// The wire value of a type ("message_sent", "event_created", ...).
QString assistantActionTypeWire(AssistantActionType type);
// The type whose wire value is exactly `wire`; none for anything else.
std::optional<AssistantActionType> assistantActionTypeFromWire(const std::optional<QString>& wire);
// "AssistantActionType.messageSent", ...
QString assistantActionTypeText(AssistantActionType type);

// Something the assistant did that the chat log shows as a tappable bubble.
struct AssistantAction {
    AssistantActionType type = AssistantActionType::messageSent;
    QString entityId;
    QString title;
    std::optional<QString> conversationId;

    // {"type", "entityId", "title", "conversationId" only when present}
    OrderedJson toJson() const;
    // The action a stored message carries under "action" of its metadata: an object with a known
    // "type" and text "entityId" and "title" ("conversationId" optional). Anything else, a member
    // of another kind included, gives none, so a malformed action never hides its message.
    static std::optional<AssistantAction> fromMetadata(const std::optional<QJsonObject>& metadata);
    bool operator==(const AssistantAction&) const = default;
};

}  // namespace zorva
