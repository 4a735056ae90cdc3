/*
 * Turns the JSON objects of the messenger's realtime events into typed values. Each fromJson wraps
 * its object in a JsonReader labelled with the type's name, reads the fields through it and stores
 * the whole object last, as payload. The results are filled by position, so the reads must follow
 * the order in which the header declares the fields. Braced initialisers run left to right, so the
 * required field listed first is also checked first.
 */
#include "app/features/messenger/domain/messenger_event_types.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

MessageUpdate MessageUpdate::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("MessageUpdate"));
    // Only the id is required. {"id": "m1", "isRead": true} gives isRead = true and leaves the
    // other optionals empty, which listeners take as unchanged.
    return {r.requiredString(QStringLiteral("id")),
            r.optionalString(QStringLiteral("conversationId")),
            r.optionalBool(QStringLiteral("isDelivered")),
            r.optionalBool(QStringLiteral("isRead")),
            r.optionalBool(QStringLiteral("isEdited")),
            r.optionalString(QStringLiteral("content")),
            json};
}

ReadReceipt ReadReceipt::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ReadReceipt"));
    return {r.requiredString(QStringLiteral("conversationId")), r.requiredStringList(QStringLiteral("messageIds")),
            json};
}

ConversationRead ConversationRead::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ConversationRead"));
    return {r.requiredString(QStringLiteral("conversationId")), r.requiredString(QStringLiteral("userId")),
            r.optionalInstant(QStringLiteral("lastReadAt")), json};
}

MessageDeletion MessageDeletion::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("MessageDeletion"));
    // Both values are strings, so swapping these reads would still compile and would silently
    // exchange the ids.
    return {r.requiredString(QStringLiteral("messageId")), r.requiredString(QStringLiteral("conversationId")), json};
}

MessageAck MessageAck::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("MessageAck"));
    // The temporary id is required because it ties the answer to the message that was sent; an ack
    // without a server id still decodes.
    return {r.requiredString(QStringLiteral("clientTempId")), r.optionalString(QStringLiteral("messageId")), json};
}

TypingUpdate TypingUpdate::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("TypingUpdate"));
    return {r.requiredString(QStringLiteral("conversationId")),
            r.requiredString(QStringLiteral("userId")),
            r.optionalString(QStringLiteral("userName")),
            r.boolean(QStringLiteral("isTyping")),
            r.optionalString(QStringLiteral("typingText")),
            r.optionalString(QStringLiteral("topicId")),
            json};
}

ReactionUpdate ReactionUpdate::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ReactionUpdate"));
    ReactionUpdate update{
        r.requiredString(QStringLiteral("messageId")), r.requiredString(QStringLiteral("conversationId")), {}, json};
    // The list starts empty and is filled entry by entry, keeping the server's order.
    for (const QJsonValue& reaction : r.array(QStringLiteral("reactions"))) {
        // toObject() would quietly turn a string or number into an empty object, so a malformed
        // entry has to be reported before it is converted.
        if (!reaction.isObject())
            r.fail(QStringLiteral("reactions"), QStringLiteral("an entry is not an object"));
        update.reactions << reaction.toObject();
    }
    return update;
}

TopicUpdate TopicUpdate::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("TopicUpdate"));
    // Neither id is required, so an event lacking both still decodes and the listener must handle
    // empty values.
    return {r.optionalString(QStringLiteral("conversationId")), r.optionalString(QStringLiteral("topicId")), json};
}

GroupChange GroupChange::fromJson(Kind kind, const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("GroupChange"));
    // The kind comes from the caller, which knows the socket event's name; the JSON is not
    // consulted for it.
    return {kind, r.optionalString(QStringLiteral("conversationId")), json};
}

}  // namespace zorva
