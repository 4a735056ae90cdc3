/*
 * Moves a message between its JSON form and a value, renders it as readable text and makes changed
 * copies. fromJson and toJson mirror each other key by key, with the attachment fields handed to
 * MessageAttachment in both directions. A new field therefore has to be added to both, and to
 * toString if it should be seen there. The with... methods leave the original untouched.
 */
#include "app/features/messenger/domain/message_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/value_text.h"

#include <QJsonArray>

namespace zorva {

namespace {

MessageReaction readReaction(const QJsonValue& value)
{
    const JsonReader r(jsonObject(value, QStringLiteral("reaction")), QStringLiteral("MessageReaction"));
    // The two values are matched by position and read the same way, so swapping them would go
    // unnoticed by the compiler.
    return {r.requiredString(QStringLiteral("emoji")), r.requiredString(QStringLiteral("userId"))};
}

}  // namespace

MessageEntity MessageEntity::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("MessageEntity"));
    MessageEntity m;
    // The kind of reader call states the contract for each key: id, conversationId, senderId,
    // content and sentAt are required, while the sender's name and the thread, topic and
    // forwarding ids are optional.
    m.id = r.requiredString(QStringLiteral("id"));
    m.conversationId = r.requiredString(QStringLiteral("conversationId"));
    m.senderId = r.requiredString(QStringLiteral("senderId"));
    m.senderName = r.optionalString(QStringLiteral("senderName"));
    m.content = r.requiredString(QStringLiteral("content"));
    m.sentAt = r.requiredInstant(QStringLiteral("sentAt"));
    // The attachment keys lie flat in the message object, not in one of their own, so the same
    // reader is passed on.
    m.setAttachment(MessageAttachment::read(r));
    m.isDelivered = r.boolean(QStringLiteral("isDelivered"));
    m.isRead = r.boolean(QStringLiteral("isRead"));
    m.isSystem = r.boolean(QStringLiteral("isSystem"));
    m.isEdited = r.boolean(QStringLiteral("isEdited"));
    // readReaction is handed over as the converter for the list's elements.
    m.reactions = r.list<MessageReaction>(QStringLiteral("reactions"), readReaction);
    m.threadParentId = r.optionalString(QStringLiteral("threadParentId"));
    m.threadReplyCount = static_cast<int>(r.integer(QStringLiteral("threadReplyCount")));
    m.threadLastReplierAvatars = r.optionalStringList(QStringLiteral("threadLastReplierAvatars"));
    m.topicId = r.optionalString(QStringLiteral("topicId"));
    m.metadata = r.optionalObject(QStringLiteral("metadata"));
    m.transport = r.optionalString(QStringLiteral("transport"));
    m.clientTempId = r.optionalString(QStringLiteral("clientTempId"));
    m.forwardedFromId = r.optionalString(QStringLiteral("forwardedFromId"));
    m.forwardedFromName = r.optionalString(QStringLiteral("forwardedFromName"));
    return m;
}

OrderedJson MessageEntity::toJson() const
{
    // Built before the main object because it is inserted as one finished value. Without reactions
    // it stays an empty array, so the key is still written.
    OrderedJson reactionList = OrderedJson::array();
    for (const auto& reaction : reactions)
        reactionList.append(OrderedJson::object()
                                .set(QStringLiteral("emoji"), reaction.emoji)
                                .set(QStringLiteral("userId"), reaction.userId));
    OrderedJson o = OrderedJson::object();
    o.set(QStringLiteral("id"), id)
        .set(QStringLiteral("conversationId"), conversationId)
        .set(QStringLiteral("senderId"), senderId)
        .set(QStringLiteral("senderName"), senderName)
        .set(QStringLiteral("content"), content)
        .set(QStringLiteral("sentAt"), sentAt);
    // Has to stand between the two chains: the attachment keys are added to the same object, after
    // sentAt and before isDelivered.
    attachment().writeTo(o);
    // Optional fields in this chain are passed on even when they hold nothing, unlike the last
    // three keys. reactionList is moved from here and must not be used afterwards.
    o.set(QStringLiteral("isDelivered"), isDelivered)
        .set(QStringLiteral("isRead"), isRead)
        .set(QStringLiteral("isSystem"), isSystem)
        .set(QStringLiteral("isEdited"), isEdited)
        .set(QStringLiteral("reactions"), std::move(reactionList))
        .set(QStringLiteral("threadParentId"), threadParentId)
        .set(QStringLiteral("threadReplyCount"), threadReplyCount)
        .set(QStringLiteral("threadLastReplierAvatars"), threadLastReplierAvatars)
        .set(QStringLiteral("topicId"), topicId)
        .set(QStringLiteral("metadata"), metadata)
        .set(QStringLiteral("transport"), transport);
    // These three keys appear only when they have a value; fromJson reads them as optional, so a
    // message without them comes back the same.
    if (clientTempId)
        o.set(QStringLiteral("clientTempId"), *clientTempId);
    if (forwardedFromId)
        o.set(QStringLiteral("forwardedFromId"), *forwardedFromId);
    if (forwardedFromName)
        o.set(QStringLiteral("forwardedFromName"), *forwardedFromName);
    return o;
}

QString MessageEntity::toString() const
{
    QStringList reactionTexts;
    for (const auto& reaction : reactions)
        reactionTexts << QStringLiteral("{emoji: %1, userId: %2}").arg(reaction.emoji, reaction.userId);
    return ValueText("MessageEntity")
        .field("id", id)
        .field("conversationId", conversationId)
        .field("senderId", senderId)
        .field("senderName", senderName)
        .field("content", content)
        .field("sentAt", sentAt)
        .field("fileUrl", fileUrl)
        .field("fileName", fileName)
        .field("fileSize", fileSize)
        .field("fileType", fileType)
        .field("s3Key", s3Key)
        .field("thumbnailSmallUrl", thumbnailSmallUrl)
        .field("thumbnailMediumUrl", thumbnailMediumUrl)
        .field("thumbnailLargeUrl", thumbnailLargeUrl)
        .field("fileRecordId", fileRecordId)
        .field("isDelivered", isDelivered)
        .field("isRead", isRead)
        .field("isSystem", isSystem)
        .field("isEdited", isEdited)
        .field("reactions", reactionTexts)
        .field("threadParentId", threadParentId)
        .field("threadReplyCount", threadReplyCount)
        .field("threadLastReplierAvatars", threadLastReplierAvatars)
        .field("topicId", topicId)
        .field("metadata", metadata)
        .field("transport", transport)
        .field("forwardedFromId", forwardedFromId)
        .field("forwardedFromName", forwardedFromName)
        .text();
}

MessageEntity MessageEntity::withRead(bool read) const
{
    // Copies the whole message, reactions and metadata included, then changes one flag; the caller
    // has to keep the returned value.
    MessageEntity copy = *this;
    copy.isRead = read;
    return copy;
}

MessageEntity MessageEntity::withDelivered(bool delivered) const
{
    MessageEntity copy = *this;
    copy.isDelivered = delivered;
    return copy;
}

MessageEntity MessageEntity::withEditedContent(const QString& newContent) const
{
    MessageEntity copy = *this;
    copy.content = newContent;
    // The edited mark is set even when the new text equals the old one, and withEditedContent
    // offers no way to clear it.
    copy.isEdited = true;
    return copy;
}

MessageEntity MessageEntity::withReactions(std::vector<MessageReaction> newReactions) const
{
    MessageEntity copy = *this;
    // Replaces the whole list without merging, so the caller passes the complete new set. The
    // parameter is taken by value so that it can be moved in.
    copy.reactions = std::move(newReactions);
    return copy;
}

// Lives in the namespace of MessageEntity so that Qt's hash containers find it by argument lookup.
// They need equal messages to give equal hashes for the same seed.
size_t qHash(const MessageEntity& value, size_t seed) { return hashOfWritten(value, seed); }

}  // namespace zorva
