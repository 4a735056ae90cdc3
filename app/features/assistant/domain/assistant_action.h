#pragma once

#include "app/core/utils/ordered_json.h"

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

// Something the assistant did that the chat log shows as a tappable bubble.
struct AssistantAction {
    AssistantActionType type = AssistantActionType::messageSent;
    QString entityId;
    QString title;
    std::optional<QString> conversationId;

    // {"type", "entityId", "title", "conversationId" only when present}
    OrderedJson toJson() const;
    bool operator==(const AssistantAction&) const = default;
};

}  // namespace zorva
