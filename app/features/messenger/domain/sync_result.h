#pragma once

#include "app/features/messenger/domain/message_entity.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace zorva {

// One page of the messenger's catch-up call. One message that fails its reader fails the page.
struct SyncResult {
    std::vector<MessageEntity> messages;
    std::optional<QString> nextCursor;
    bool hasMore = false;

    bool operator==(const SyncResult&) const = default;

    static SyncResult fromJson(const QJsonObject& json);
};

}  // namespace zorva
