#pragma once

#include "app/core/utils/instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace zorva {

// The messenger's inbound realtime events as values. Each `fromJson` throws JsonDecodeError when a
// field it needs is missing or of another type. Where a value keeps `payload`, it is the object as
// the server sent it, other keys included, for the listeners that read the event as a map.

// "message_updated": what changed on one message; absent fields did not change.
struct MessageUpdate {
    QString id;
    std::optional<QString> conversationId;
    std::optional<bool> isDelivered;
    std::optional<bool> isRead;
    std::optional<bool> isEdited;
    std::optional<QString> content;

    QJsonObject payload;

    bool operator==(const MessageUpdate&) const = default;
    static MessageUpdate fromJson(const QJsonObject& json);
};

// "messages_read": a participant read these messages of one conversation.
struct ReadReceipt {
    QString conversationId;
    QStringList messageIds;

    QJsonObject payload;

    bool operator==(const ReadReceipt&) const = default;
    static ReadReceipt fromJson(const QJsonObject& json);
};

// "conversation_read": a participant's read cursor moved.
struct ConversationRead {
    QString conversationId;
    QString userId;
    std::optional<Instant> lastReadAt;

    QJsonObject payload;

    bool operator==(const ConversationRead&) const = default;
    static ConversationRead fromJson(const QJsonObject& json);
};

// "message_deleted".
struct MessageDeletion {
    QString messageId;
    QString conversationId;

    QJsonObject payload;

    bool operator==(const MessageDeletion&) const = default;
    static MessageDeletion fromJson(const QJsonObject& json);
};

// "message_acked": the server stored the message sent under `clientTempId`.
struct MessageAck {
    QString clientTempId;
    std::optional<QString> messageId;

    QJsonObject payload;

    bool operator==(const MessageAck&) const = default;
    static MessageAck fromJson(const QJsonObject& json);
};

// "typing".
struct TypingUpdate {
    QString conversationId;
    QString userId;
    std::optional<QString> userName;
    bool isTyping = false;
    std::optional<QString> typingText;
    std::optional<QString> topicId;

    QJsonObject payload;

    bool operator==(const TypingUpdate&) const = default;
    static TypingUpdate fromJson(const QJsonObject& json);
};

// "message_reaction_updated": the message's whole reaction list, each entry as the server sent it.
struct ReactionUpdate {
    QString messageId;
    QString conversationId;
    QList<QJsonObject> reactions;

    QJsonObject payload;

    bool operator==(const ReactionUpdate&) const = default;
    static ReactionUpdate fromJson(const QJsonObject& json);
};

// "topic_updated": a topic of a group changed; `payload` carries the topic as the server sent it.
struct TopicUpdate {
    std::optional<QString> conversationId;
    std::optional<QString> topicId;
    QJsonObject payload;

    bool operator==(const TopicUpdate&) const = default;
    static TopicUpdate fromJson(const QJsonObject& json);
};

// The group events ("group_updated", "group_member_added", ...): which one, the group it concerns,
// and the payload the group's state holder reads its fields from.
struct GroupChange {
    enum class Kind { Updated, MemberAdded, MemberRemoved, RoleChanged, Created, Deleted };
    Kind kind = Kind::Updated;
    std::optional<QString> conversationId;
    QJsonObject payload;

    bool operator==(const GroupChange&) const = default;
    static GroupChange fromJson(Kind kind, const QJsonObject& json);

    // Each group event's name on the socket and the kind it carries.
    static constexpr std::pair<const char*, Kind> kEvents[] = {{"group_updated", Kind::Updated},
                                                               {"group_member_added", Kind::MemberAdded},
                                                               {"group_member_removed", Kind::MemberRemoved},
                                                               {"group_role_changed", Kind::RoleChanged},
                                                               {"group_created", Kind::Created},
                                                               {"group_deleted", Kind::Deleted}};
};

}  // namespace zorva
