/*
 * Holds conversations and messages in memory and tells listeners what changed. The writers follow
 * one order: alter the data, raise the revision, then emit, so a slot that reads back finds the
 * new rows and the new number. The messages revision is shared by all conversations; the signal's
 * id tells which one changed.
 */
#include "app/features/messenger/presentation/messenger_store.h"

#include <QStringList>

namespace zorva {

const std::vector<MessageEntity>& MessengerStore::messages(const QString& conversationId) const
{
    // The result is a reference, so an unknown id needs an empty list that outlives the call.
    static const std::vector<MessageEntity> kEmpty;
    const auto it = messages_.find(conversationId);
    return it == messages_.end() ? kEmpty : it->second;
}

QStringList MessengerStore::conversationIdsWithMessages() const
{
    QStringList ids;
    for (const auto& [id, list] : messages_)
        ids << id;
    return ids;
}

void MessengerStore::setConversations(std::vector<ConversationEntity> conversations)
{
    if (conversations == conversations_)
        return;
    conversations_ = std::move(conversations);
    ++conversationsRevision_;
    emit conversationsReset();
}

// An empty list for an id not yet known is still stored and announced, after which hasMessages
// answers true for it.
void MessengerStore::setMessages(const QString& conversationId, std::vector<MessageEntity> messages)
{
    const auto it = messages_.find(conversationId);
    if (it != messages_.end() && it->second == messages)
        return;
    messages_[conversationId] = std::move(messages);
    ++messagesRevision_;
    emit messagesReset(conversationId);
}

void MessengerStore::appendMessage(const QString& conversationId, MessageEntity message)
{
    std::vector<MessageEntity>& list = messages_[conversationId];
    list.push_back(std::move(message));
    ++messagesRevision_;
    // The row is the new message's index after the append: the third message is reported as row 2.
    emit messageInserted(conversationId, int(list.size()) - 1);
}

void MessengerStore::replaceMessage(const QString& conversationId, int row, MessageEntity message)
{
    std::vector<MessageEntity>& list = messages_[conversationId];
    if (row < 0 || row >= int(list.size()) || list[row] == message)
        return;
    list[row] = std::move(message);
    ++messagesRevision_;
    emit messageChanged(conversationId, row);
}

// The signal names no rows, since the dropped ones may be scattered. The conversation's entry
// stays even when its last message goes, so hasMessages remains true.
int MessengerStore::removeMessages(const QString& conversationId, const std::function<bool(const MessageEntity&)>& drop)
{
    const auto it = messages_.find(conversationId);
    if (it == messages_.end())
        return 0;
    const int removed = int(std::erase_if(it->second, drop));
    if (removed > 0) {
        ++messagesRevision_;
        emit messagesRemoved(conversationId);
    }
    return removed;
}

void MessengerStore::clear()
{
    // The ids are copied before the map is emptied, because each of them still needs its reset
    // signal afterwards. Both collections are empty before the first signal, so no listener sees
    // half of the old account.
    const QStringList ids = conversationIdsWithMessages();
    messages_.clear();
    conversations_.clear();
    ++messagesRevision_;
    ++conversationsRevision_;
    for (const QString& id : ids)
        emit messagesReset(id);
    emit conversationsReset();
}

}  // namespace zorva
