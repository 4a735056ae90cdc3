/*
 * Reads one catch-up page: each message must be a JSON object before MessageEntity reads it, and
 * the next cursor and the has-more flag are read separately, neither derived from the other.
 */
#include "app/features/messenger/domain/sync_result.h"

#include "app/core/utils/json_reader.h"

namespace zorva {

SyncResult SyncResult::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("SyncResult"));
    SyncResult page;
    page.messages = r.list<MessageEntity>(QStringLiteral("messages"), [](const QJsonValue& value) {
        return MessageEntity::fromJson(jsonObject(value, QStringLiteral("message")));
    });
    page.nextCursor = r.optionalString(QStringLiteral("nextCursor"));
    page.hasMore = r.boolean(QStringLiteral("hasMore"));
    return page;
}

}  // namespace zorva
