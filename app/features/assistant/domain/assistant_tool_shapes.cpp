#include "app/features/assistant/domain/assistant_tool_shapes.h"

#include "app/core/utils/instant.h"
#include "app/core/utils/json_reader.h"

#include <QJsonObject>

namespace zorva {

OrderedJson conversationsForTool(const QJsonArray& conversations)
{
    static const QString kId = QStringLiteral("id"), kName = QStringLiteral("otherUserName"),
                         kUser = QStringLiteral("otherUserId"), kType = QStringLiteral("type"),
                         kUnread = QStringLiteral("unreadCount"), kContent = QStringLiteral("lastMessageContent"),
                         kSender = QStringLiteral("lastMessageSenderName");
    OrderedJson list = OrderedJson::array();
    for (const QJsonValue& element : conversations) {
        if (!element.isObject())
            throw JsonDecodeError(QStringLiteral("conversations: an element is not an object"));
        const QJsonObject c = element.toObject();
        const QJsonValue unread = c.value(kUnread);
        OrderedJson row = OrderedJson::object();
        row.set(kId, c.value(kId))
            .set(kName, c.value(kName))
            .set(kUser, c.value(kUser))
            .set(kType, c.value(kType))
            .set(kUnread, unread.isUndefined() || unread.isNull() ? QJsonValue(0) : unread)
            .set(kContent, c.value(kContent))
            .set(kSender, c.value(kSender));
        list.append(std::move(row));
    }
    return list;
}

QJsonValue eventsInLocalTime(const QJsonValue& events)
{
    if (!events.isArray())
        return events;
    static const QString kKeys[] = {QStringLiteral("startAt"), QStringLiteral("endAt")};
    QJsonArray rows = events.toArray();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!(*it).isObject())
            continue;
        QJsonObject row = (*it).toObject();
        bool changed = false;
        for (const QString& key : kKeys) {
            const QJsonValue value = row.value(key);
            if (!value.isString())
                continue;
            if (const auto at = Instant::parse(value.toString())) {
                row.insert(key, at->toLocal().toIsoString());
                changed = true;
            }
        }
        if (changed)
            *it = row;
    }
    return rows;
}

}  // namespace zorva
