#include "app/core/notifications/notification_keys.h"

#include <QCryptographicHash>

#include <cstdint>

namespace zorva {

QString conversationNotificationKey(const QString& conversationId)
{
    const QByteArray digest = QCryptographicHash::hash(conversationId.toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("conv-") + QString::fromLatin1(digest.toHex().left(16));
}

int stableNotificationHash(const QString& text)
{
    // FNV-1a over the UTF-8 bytes: the same in every process, unlike a seeded container hash.
    std::uint32_t hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 16777619u;
    }
    return static_cast<int>(hash & 0x7FFFFFFFu);
}

int conversationNotificationId(const QString& conversationId)
{
    return stableNotificationHash(conversationNotificationKey(conversationId));
}

int desktopNotificationId(const QString& payload) { return stableNotificationHash(payload); }

}  // namespace zorva
