/*
 * Replays the user's unanswered changes over a loaded message list, in place and in queue order,
 * so a later action works on what earlier ones left. A separate pass collects the ids of messages
 * with a pending edit or reaction.
 */
#include "app/features/messenger/domain/queued_message_action.h"

#include <algorithm>

namespace zorva {

void applyQueuedActions(std::vector<MessageEntity>& list, const QString& conversationId,
                        const std::vector<QueuedMessageAction>& actions, const std::optional<QString>& userId)
{
    for (const QueuedMessageAction& a : actions) {
        if (a.conversationId != conversationId)
            continue;
        // Searched anew for each action, because an erase invalidates iterators. A message not
        // loaded, or deleted by an earlier action, is skipped.
        const auto it =
            std::find_if(list.begin(), list.end(), [&](const MessageEntity& m) { return m.id == a.messageId; });
        if (it == list.end())
            continue;
        switch (a.kind) {
        case QueuedMessageAction::Kind::Delete: list.erase(it); break;
        case QueuedMessageAction::Kind::Edit: *it = it->withEditedContent(a.value); break;
        case QueuedMessageAction::Kind::React: {
            // A reaction belongs to a user, so without an id it cannot be matched or added.
            if (!userId)
                break;
            std::vector<MessageReaction> reactions = it->reactions;
            const MessageReaction mine{a.value, *userId};
            if (const auto own = std::find(reactions.begin(), reactions.end(), mine); own != reactions.end())
                reactions.erase(own);
            else
                reactions.push_back(mine);
            *it = it->withReactions(std::move(reactions));
            break;
        }
        }
    }
}

QSet<QString> messagesAwaitingAnswer(const std::vector<QueuedMessageAction>& actions)
{
    QSet<QString> ids;
    // Several actions on one message yield one id.
    for (const QueuedMessageAction& a : actions)
        if (a.kind != QueuedMessageAction::Kind::Delete)
            ids.insert(a.messageId);
    return ids;
}

}  // namespace zorva
