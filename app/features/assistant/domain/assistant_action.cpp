#include "app/features/assistant/domain/assistant_action.h"

namespace zorva {

QString assistantActionTypeWire(AssistantActionType type)
{
    switch (type) {
    case AssistantActionType::messageSent: return QStringLiteral("message_sent");
    case AssistantActionType::eventCreated: return QStringLiteral("event_created");
    case AssistantActionType::analystReply: return QStringLiteral("analyst_reply");
    case AssistantActionType::callMade: return QStringLiteral("call_made");
    case AssistantActionType::contactAdded: return QStringLiteral("contact_added");
    case AssistantActionType::channelPost: return QStringLiteral("channel_post");
    case AssistantActionType::webLink: return QStringLiteral("web_link");
    }
    return {};
}

OrderedJson AssistantAction::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.set(QStringLiteral("type"), assistantActionTypeWire(type))
        .set(QStringLiteral("entityId"), entityId)
        .set(QStringLiteral("title"), title);
    if (conversationId)
        json.set(QStringLiteral("conversationId"), *conversationId);
    return json;
}

}  // namespace zorva
