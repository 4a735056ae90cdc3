#include "app/features/messenger/domain/recipient_filter.h"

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

std::vector<ConversationEntity> filterRecipients(const std::vector<ConversationEntity>& conversations)
{
    std::vector<ConversationEntity> out;
    for (const ConversationEntity& c : conversations)
        if (canPost(c))
            out.push_back(c);
    return out;
}

}  // namespace zorva
