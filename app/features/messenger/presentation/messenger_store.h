#pragma once

#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace zorva {

// The messenger's long collections: the conversation list and the loaded messages of each
// conversation. Every change bumps a revision and says which rows changed, so a list model can
// insert one row instead of rebuilding. Only MessengerBloc writes; views read. UI thread only.
class MessengerStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::vector<ConversationEntity>& conversations() const { return conversations_; }
    // The loaded messages of a conversation, empty when none are.
    const std::vector<MessageEntity>& messages(const QString& conversationId) const;
    bool hasMessages(const QString& conversationId) const { return messages_.count(conversationId) > 0; }
    QStringList conversationIdsWithMessages() const;

    std::uint64_t conversationsRevision() const { return conversationsRevision_; }
    std::uint64_t messagesRevision() const { return messagesRevision_; }

    // Each writer changes nothing (and bumps no revision) when the result equals what is there.
    void setConversations(std::vector<ConversationEntity> conversations);
    void setMessages(const QString& conversationId, std::vector<MessageEntity> messages);
    void appendMessage(const QString& conversationId, MessageEntity message);
    void replaceMessage(const QString& conversationId, int row, MessageEntity message);
    // Removes the rows `drop` selects; answers how many went.
    int removeMessages(const QString& conversationId, const std::function<bool(const MessageEntity&)>& drop);
    // Forgets every conversation and message (another account is coming).
    void clear();

signals:
    void conversationsReset();
    void messagesReset(const QString& conversationId);
    void messageInserted(const QString& conversationId, int row);
    void messageChanged(const QString& conversationId, int row);
    void messagesRemoved(const QString& conversationId);

private:
    std::vector<ConversationEntity> conversations_;
    std::map<QString, std::vector<MessageEntity>> messages_;
    std::uint64_t conversationsRevision_ = 0;
    std::uint64_t messagesRevision_ = 0;
};

}  // namespace zorva
