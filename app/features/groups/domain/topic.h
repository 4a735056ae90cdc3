#pragma once

#include "app/core/utils/instant.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zorva {

// One topic of a topic-enabled group, as its list shows it. `unreadCount` is this device's own
// count of the messages that arrived while the list was showing; every load starts it at 0.
struct Topic {
    static inline const QString kDefaultIcon = QStringLiteral("💬");

    QString id;
    QString title;
    QString icon = kDefaultIcon;
    std::optional<QString> lastMessageContent;
    std::optional<Instant> lastMessageAt;
    std::optional<QString> lastMessageSenderName;
    std::optional<QString> lastMessageSenderId;
    bool lastMessageIsDelivered = false;
    bool lastMessageIsRead = false;
    int unreadCount = 0;

    bool operator==(const Topic&) const = default;

    // Strict on what identifies a topic: a missing or non-text "id" or "title" throws, as does an
    // optional key of the wrong type. A "lastMessageAt" that does not parse gives none.
    static Topic fromMap(const QJsonObject& json);
    // The topic after `message` arrived in it: the message becomes its last one, delivered and
    // not read, and the unread count grows by one.
    Topic withNewMessage(const MessageEntity& message) const;
    Topic withIcon(const QString& newIcon) const;
};

namespace topics {

// The stored name of the topic a group gets when it has none: the server and every member's client
// know the topic by it, so it never changes with a language; screens show it in the reader's.
inline const QString kDefaultTitle = QStringLiteral("Общая");
// The icons offered for a new topic, in order; the first is preselected.
QStringList iconChoices();

// The time label of a topic's last message: "HH:mm" for today, "d MMM" in Russian for an earlier
// day of this year (whatever the interface language), "d.MM.yy" before that; empty without a time.
// Both times are compared in local time.
QString timeLabel(const std::optional<Instant>& at, const QDateTime& now);

}  // namespace topics

}  // namespace zorva
