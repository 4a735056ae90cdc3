#include "app/features/messenger/domain/recipient_filter.h"

#include <QSet>

namespace zorva {

bool canPost(const ConversationEntity& conversation)
{
    const QString& type = conversation.type;
    if (type == QLatin1String("DIRECT") || type == QLatin1String("GROUP") || type == QLatin1String("SAVED")
        || type == QLatin1String("AI_ANALYST"))
        return true;
    if (type == QLatin1String("CHANNEL"))
        return conversation.myRole == QStringLiteral("OWNER") || conversation.myRole == QStringLiteral("ADMIN");
    return false;
}

namespace {

// Who is on the other side of `c`, when one conversation with them is all a picker needs: the
// peer of a direct chat, or the analyst bot itself (each user has one analyst).
std::optional<QString> peerKeyOf(const ConversationEntity& c)
{
    if (c.type == ConversationEntity::kDirect && c.otherUserId && !c.otherUserId->isEmpty())
        return QStringLiteral("user:") + *c.otherUserId;
    if (c.type == ConversationEntity::kAiAnalyst)
        return QStringLiteral("bot:") + c.type;
    return std::nullopt;
}

}  // namespace

std::vector<ConversationEntity> filterRecipients(const std::vector<ConversationEntity>& conversations)
{
    std::vector<ConversationEntity> out;
    QSet<QString> seenIds;
    QSet<QString> seenPeers;
    for (const ConversationEntity& c : conversations) {
        if (!canPost(c) || seenIds.contains(c.id))
            continue;
        const std::optional<QString> peer = peerKeyOf(c);
        if (peer && seenPeers.contains(*peer))
            continue;
        seenIds.insert(c.id);
        if (peer)
            seenPeers.insert(*peer);
        out.push_back(c);
    }
    return out;
}

}  // namespace zorva
