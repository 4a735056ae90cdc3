/*
 * Turns a server record into a Topic, derives changed copies of it, and supplies the icon list and
 * time label used in showing topics. The with-methods copy the topic and leave the original as it
 * was, so holders of the old value can compare the two.
 */
#include "app/features/groups/domain/topic.h"

#include "app/core/utils/json_reader.h"

#include <QLocale>

namespace zorva {

Topic Topic::fromMap(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("Topic"));
    Topic topic;
    topic.id = r.requiredString(QStringLiteral("id"));
    topic.title = r.requiredString(QStringLiteral("title"));
    topic.icon = r.optionalString(QStringLiteral("icon")).value_or(kDefaultIcon);
    topic.lastMessageContent = r.optionalString(QStringLiteral("lastMessageContent"));
    // An absent time skips parsing and leaves the field unset.
    if (const auto at = r.optionalString(QStringLiteral("lastMessageAt")))
        topic.lastMessageAt = Instant::parse(*at);
    topic.lastMessageSenderName = r.optionalString(QStringLiteral("lastMessageSenderName"));
    topic.lastMessageSenderId = r.optionalString(QStringLiteral("lastMessageSenderId"));
    topic.lastMessageIsDelivered = r.optionalBool(QStringLiteral("lastMessageIsDelivered")).value_or(false);
    topic.lastMessageIsRead = r.optionalBool(QStringLiteral("lastMessageIsRead")).value_or(false);
    return topic;
}

Topic Topic::withNewMessage(const MessageEntity& message) const
{
    Topic next = *this;
    next.lastMessageContent = message.content;
    next.lastMessageAt = message.sentAt;
    next.lastMessageSenderName = message.senderName;
    next.lastMessageSenderId = message.senderId;
    next.lastMessageIsDelivered = true;
    next.lastMessageIsRead = false;
    // Counts from this topic's own value, so arrivals must be applied one after another, each to
    // the latest copy.
    next.unreadCount = unreadCount + 1;
    return next;
}

Topic Topic::withIcon(const QString& newIcon) const
{
    Topic next = *this;
    next.icon = newIcon;
    return next;
}

namespace topics {

QStringList iconChoices()
{
    // The first entry equals kDefaultIcon, so the preselected icon is also the one a topic without
    // an icon gets.
    return {QStringLiteral("💬"), QStringLiteral("📢"), QStringLiteral("🔧"), QStringLiteral("🎮"),
            QStringLiteral("📚"), QStringLiteral("🎵"), QStringLiteral("🎨"), QStringLiteral("💡"),
            QStringLiteral("🔥"), QStringLiteral("⭐"), QStringLiteral("📋"), QString::fromUcs4(U"\U0001F3D7\uFE0F")};
}

QString timeLabel(const std::optional<Instant>& at, const QDateTime& now)
{
    if (!at || !at->isValid())
        return {};
    // Both times become local before their dates are compared. With UTC dates, a message sent at
    // 00:30 Moscow time would count as the day before.
    const QDateTime local = at->toDateTime().toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return local.toString(QStringLiteral("HH:mm"));
    // The month name comes from an explicit Russian locale, for example "14 мар."; the all-digit
    // form below needs none.
    if (local.date().year() == today.year())
        return QLocale(QLocale::Russian).toString(local, QStringLiteral("d MMM"));
    return local.toString(QStringLiteral("d.MM.yy"));
}

}  // namespace topics

}  // namespace zorva
