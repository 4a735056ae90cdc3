#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace zorva {

// One conversation of the signed-in user: direct chat, group, channel, saved messages or a bot.
//
// `type` and `myRole` are kept as the server sent them: a text outside the known ones stays as it
// arrived and matches none of the constants below. `fromJson` is strict (JsonDecodeError on a
// required field that is missing or mistyped); `toJson` writes every field in declaration order.
struct ConversationEntity {
    static inline const QString kDirect = QStringLiteral("DIRECT");
    static inline const QString kGroup = QStringLiteral("GROUP");
    static inline const QString kSaved = QStringLiteral("SAVED");
    static inline const QString kChannel = QStringLiteral("CHANNEL");
    static inline const QString kAiAnalyst = QStringLiteral("AI_ANALYST");
    static inline const QString kAiOutbound = QStringLiteral("AI_OUTBOUND");
    static inline const QString kAiInformer = QStringLiteral("AI_INFORMER");

    QString id;
    QStringList participantIds;
    QString type = kDirect;
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
    std::optional<QString> description;
    int participantCount = 0;
    std::optional<QString> myRole;
    std::optional<int> subscribersCount;
    std::optional<bool> isSubscribed;
    std::optional<QString> lastMessageContent;
    std::optional<Instant> lastMessageAt;
    std::optional<QString> lastMessageSenderId;
    std::optional<QString> lastMessageSenderName;
    bool lastMessageIsSystem = false;
    std::optional<QString> otherUserName;
    std::optional<QString> otherUserId;
    std::optional<QString> otherUserAvatar;
    std::optional<QString> otherUserStatus;
    std::optional<Instant> otherUserLastSeen;
    int unreadCount = 0;
    bool isMuted = false;
    std::optional<Instant> mutedUntil;
    std::optional<QString> activeCallRoomName;
    bool slowMode = false;
    bool topicsEnabled = false;
    std::optional<int> autoDeleteDays;

    bool operator==(const ConversationEntity&) const = default;

    static ConversationEntity fromJson(const QJsonObject& json);
    OrderedJson toJson() const;
    QString toString() const;

    ConversationEntity withMute(bool muted, std::optional<Instant> until) const;
    ConversationEntity withUnreadCount(int count) const;
};

size_t qHash(const ConversationEntity& value, size_t seed = 0);

}  // namespace zorva
