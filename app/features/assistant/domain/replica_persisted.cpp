/*
 * Searches the thread for a stored voice message with this text; messages without metadata never
 * match, and an empty thread gives false.
 */
#include "app/features/assistant/domain/replica_persisted.h"

#include <algorithm>

namespace zorva {

bool replicaAlreadyPersisted(const QString& text, const std::vector<MessageEntity>& messages)
{
    return std::any_of(messages.begin(), messages.end(), [&text](const MessageEntity& m) {
        return m.metadata && m.metadata->value(QStringLiteral("source")) == QJsonValue(QStringLiteral("voice"))
            && m.content == text;
    });
}

}  // namespace zorva
