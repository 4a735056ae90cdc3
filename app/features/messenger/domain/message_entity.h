#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/messenger/domain/message_attachment.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace zorva {

// One reaction to a message: who reacted with which emoji.
struct MessageReaction {
    QString emoji;
    QString userId;

    bool operator==(const MessageReaction&) const = default;
};

// One chat message, as the server sends it, as the caches store it and as the messenger builds it
// locally (ids "temp_...", "mesh-in-...", "mesh-out-...", "call_invite_...").
//
// `fromJson` is strict: a required key missing, null or of another type, or a `sentAt` that is not
// a date, throws JsonDecodeError. `toJson` writes every field in declaration order, none as null,
// so that reading the written object gives an equal value. `metadata` is the server's and is
// carried unchanged.
struct MessageEntity {
    QString id;
    QString conversationId;
    QString senderId;
    std::optional<QString> senderName;
    QString content;
    Instant sentAt;
    std::optional<QString> fileUrl;
    std::optional<QString> fileName;
    std::optional<std::int64_t> fileSize;
    std::optional<QString> fileType;
    std::optional<QString> s3Key;
    std::optional<QString> thumbnailSmallUrl;
    std::optional<QString> thumbnailMediumUrl;
    std::optional<QString> thumbnailLargeUrl;
    std::optional<QString> fileRecordId;
    bool isDelivered = false;
    bool isRead = false;
    bool isSystem = false;
    bool isEdited = false;
    std::vector<MessageReaction> reactions;
    std::optional<QString> threadParentId;
    int threadReplyCount = 0;
    // None (never sent) is kept apart from an empty list.
    std::optional<QStringList> threadLastReplierAvatars;
    std::optional<QString> topicId;
    std::optional<QJsonObject> metadata;
    // "mesh" for a message carried peer to peer; none through the server.
    std::optional<QString> transport;
    // The temporary id the sending device gave the message, when the server returns it: only that
    // device's own unsent copy is settled by it. Written only when present.
    std::optional<QString> clientTempId;
    // A forwarded message names who first wrote it (the author of the message forwarded, kept
    // through further forwards). Written only when present.
    std::optional<QString> forwardedFromId;
    std::optional<QString> forwardedFromName;

    bool operator==(const MessageEntity&) const = default;

    // The file fields as one value, and back.
    MessageAttachment attachment() const
    {
        return {fileUrl,           fileName,           fileSize,          fileType,    s3Key,
                thumbnailSmallUrl, thumbnailMediumUrl, thumbnailLargeUrl, fileRecordId};
    }
    void setAttachment(const MessageAttachment& a)
    {
        fileUrl = a.fileUrl;
        fileName = a.fileName;
        fileSize = a.fileSize;
        fileType = a.fileType;
        s3Key = a.s3Key;
        thumbnailSmallUrl = a.thumbnailSmallUrl;
        thumbnailMediumUrl = a.thumbnailMediumUrl;
        thumbnailLargeUrl = a.thumbnailLargeUrl;
        fileRecordId = a.fileRecordId;
    }

    static MessageEntity fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;

    // Copies with the fields the messenger changes over a message's life.
    MessageEntity withRead(bool read) const;
    MessageEntity withDelivered(bool delivered) const;
    MessageEntity withEditedContent(const QString& newContent) const;
    MessageEntity withReactions(std::vector<MessageReaction> newReactions) const;
};

size_t qHash(const MessageEntity& value, size_t seed = 0);

}  // namespace zorva
