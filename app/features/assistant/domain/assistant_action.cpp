/*
 * Converts assistant actions between typed values and the JSON kept in a message's metadata.
 * fromMetadata checks the kind of each member, maps the type through its wire value and strips old
 * labels from the title; toJson writes the same members back. Both directions rest on
 * assistantActionTypeWire as the single table of wire values, so they cannot drift apart.
 */
#include "app/features/assistant/domain/assistant_action.h"

namespace zorva {

namespace {

// Threads written by earlier versions keep the kind of action in Russian inside the title
// ("Сообщение: …", or "Контакт" alone when there was no name). The card now says the kind in the
// reader's language, so the stored words are recognised and only the detail is kept.
QString withoutStoredLabel(AssistantActionType type, const QString& title)
{
    // Gives the part after the label, an empty text for the label alone, and none when the title
    // does not fit. For "Сообщение: Анна" the label has 9 characters and ": " adds 2, so the
    // detail starts at index 11: "Анна". The separator is required, so a title that merely begins
    // with the label's letters stays whole.
    const auto after = [&title](QStringView label) -> std::optional<QString> {
        if (title == label)
            return QString();
        if (title.startsWith(label) && title.mid(label.size()).startsWith(u": "))
            return title.mid(label.size() + 2);
        return std::nullopt;
    };
    std::optional<QString> detail;
    switch (type) {
    case AssistantActionType::messageSent: detail = after(u"Сообщение"); break;
    case AssistantActionType::webLink: detail = after(u"Найдено"); break;
    case AssistantActionType::callMade: detail = after(u"Звонок"); break;
    // Only the bare word is dropped for this kind and the next; any other title is kept as it is.
    case AssistantActionType::contactAdded:
        detail = title == u"Контакт" ? std::optional(QString()) : std::nullopt;
        break;
    case AssistantActionType::eventCreated:
        detail = title == u"Событие" ? std::optional(QString()) : std::nullopt;
        break;
    case AssistantActionType::analystReply:
    case AssistantActionType::channelPost: break;
    }
    // An empty detail is still a value, so a bare label becomes an empty title; only a title that
    // did not match is returned unchanged.
    return detail.value_or(title);
}

}  // namespace

// These texts are matched when stored metadata is read, so changing one makes actions already
// stored under it unreadable.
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
    // Reached only for a value outside the enumerators; each of them returns above.
    return {};
}

std::optional<AssistantActionType> assistantActionTypeFromWire(const std::optional<QString>& wire)
{
    if (!wire)
        return std::nullopt;
    // A new enumerator has to be added to this list as well as to the switch above, or it could be
    // written but not read back.
    for (AssistantActionType type :
         {AssistantActionType::messageSent, AssistantActionType::eventCreated, AssistantActionType::analystReply,
          AssistantActionType::callMade, AssistantActionType::contactAdded, AssistantActionType::channelPost,
          AssistantActionType::webLink}) {
        if (assistantActionTypeWire(type) == *wire)
            return type;
    }
    return std::nullopt;
}

// Kept apart from the wire value: fromMetadata and toJson do not use this text.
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
    // An absent member is undefined and fails isString too, so this covers missing, null and
    // mistyped members. The check comes before the conversions because toString would turn a wrong
    // kind into an empty text.
    if (!type.isString() || !entityId.isString() || !title.isString())
        return std::nullopt;
    // Absent and null both mean no conversation, but a number, for example, rejects the whole
    // action.
    if (!conversationId.isUndefined() && !conversationId.isNull() && !conversationId.isString())
        return std::nullopt;
    const std::optional<AssistantActionType> known = assistantActionTypeFromWire(type.toString());
    if (!known)
        return std::nullopt;
    AssistantAction result;
    result.type = *known;
    result.entityId = entityId.toString();
    // The stored metadata is not changed: "Звонок: Иван" becomes "Иван" only in the result, and
    // toJson would then write the short form.
    result.title = withoutStoredLabel(*known, title.toString());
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
    // Left out when there is none, rather than written as null.
    if (conversationId)
        json.set(QStringLiteral("conversationId"), *conversationId);
    return json;
}

}  // namespace zorva
