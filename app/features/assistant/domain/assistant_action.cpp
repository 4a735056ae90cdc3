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

std::optional<AssistantActionType> assistantActionTypeFromWire(const std::optional<QString>& wire)
{
    if (!wire)
        return std::nullopt;
    for (AssistantActionType type :
         {AssistantActionType::messageSent, AssistantActionType::eventCreated, AssistantActionType::analystReply,
          AssistantActionType::callMade, AssistantActionType::contactAdded, AssistantActionType::channelPost,
          AssistantActionType::webLink}) {
        if (assistantActionTypeWire(type) == *wire)
            return type;
    }
    return std::nullopt;
}

QString assistantActionTypeText(AssistantActionType type)
{
    switch (type) {
    case AssistantActionType::messageSent: return QStringLiteral("AssistantActionType.messageSent");
    case AssistantActionType::eventCreated: return QStringLiteral("AssistantActionType.eventCreated");
    case AssistantActionType::analystReply: return QStringLiteral("AssistantActionType.analystReply");
    case AssistantActionType::callMade: return QStringLiteral("AssistantActionType.callMade");
    case AssistantActionType::contactAdded: return QStringLiteral("AssistantActionType.contactAdded");
    case AssistantActionType::channelPost: return QStringLiteral("AssistantActionType.channelPost");
    case AssistantActionType::webLink: return QStringLiteral("AssistantActionType.webLink");
    }
    return {};
}

std::optional<AssistantAction> AssistantAction::fromMetadata(const std::optional<QJsonObject>& metadata)
{
    if (!metadata)
        return std::nullopt;
    const QJsonValue raw = metadata->value(QStringLiteral("action"));
    if (!raw.isObject())
        return std::nullopt;
    const QJsonObject action = raw.toObject();
    const QJsonValue type = action.value(QStringLiteral("type"));
    const QJsonValue entityId = action.value(QStringLiteral("entityId"));
    const QJsonValue title = action.value(QStringLiteral("title"));
    const QJsonValue conversationId = action.value(QStringLiteral("conversationId"));
    if (!type.isString() || !entityId.isString() || !title.isString())
        return std::nullopt;
    if (!conversationId.isUndefined() && !conversationId.isNull() && !conversationId.isString())
        return std::nullopt;
    const std::optional<AssistantActionType> known = assistantActionTypeFromWire(type.toString());
    if (!known)
        return std::nullopt;
    AssistantAction result;
    result.type = *known;
    result.entityId = entityId.toString();
    result.title = title.toString();
    if (conversationId.isString())
        result.conversationId = conversationId.toString();
    return result;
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
