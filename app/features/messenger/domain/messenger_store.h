#pragma once

#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zorva {

// The messenger's long collections: the conversation list and the loaded messages of each
// conversation. Every change bumps a revision and says which rows changed (inserted, changed,
// removed, or the whole list reset), so a list model follows row by row instead of copying and
// comparing the list. A signal is emitted after the change is made; its rows are rows of the new
// list (of the old one for a removal). Only MessengerBloc writes; views read. UI thread only.
class MessengerStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::vector<ConversationEntity>& conversations() const { return conversations_; }
    // The row of a conversation, -1 when it is not listed.
    int conversationRow(const QString& conversationId) const;
    // The loaded messages of a conversation, empty when none are.
    const std::vector<MessageEntity>& messages(const QString& conversationId) const;
    bool hasMessages(const QString& conversationId) const { return messages_.count(conversationId) > 0; }
    QStringList conversationIdsWithMessages() const;
    // The row of a message, -1 when it is not loaded.
    int messageRow(const QString& conversationId, const QString& messageId) const;
    // Answered from an index kept with each list, so a new message is checked without a scan.
    bool containsMessage(const QString& conversationId, const QString& messageId) const;
    // Whether any loaded message came over the mesh, or is an optimistic copy under a "temp_" id.
    bool hasMeshMessages(const QString& conversationId) const;
    bool hasTempMessages(const QString& conversationId) const;

    std::uint64_t conversationsRevision() const { return conversationsRevision_; }
    std::uint64_t messagesRevision() const { return messagesRevision_; }

    // Each writer changes nothing (and bumps no revision) when the result equals what is there.
    // A new message list that keeps the old rows in their order around one inserted or removed
    // block (a page in front, messages at the end, one in the middle) or changes rows in place is
    // reported as those rows; anything else as a reset. A conversation list with the same ids in
    // the same order keeps the records that did not change (only the changed ones are taken) and
    // is reported as those rows; any other as a reset.
    void setConversations(std::vector<ConversationEntity> conversations);
    // Replaces the conversation at `row` and moves it to row `to` of the new list, without copying
    // or comparing the others; reported as that row changed when it stays, as a move when it moves.
    void replaceConversation(int row, ConversationEntity conversation, int to);
    void setMessages(const QString& conversationId, std::vector<MessageEntity> messages);
    void appendMessage(const QString& conversationId, MessageEntity message);
    void insertMessage(const QString& conversationId, int row, MessageEntity message);
    void replaceMessage(const QString& conversationId, int row, MessageEntity message);
    // Removes the rows `drop` selects; answers how many went.
    int removeMessages(const QString& conversationId, const std::function<bool(const MessageEntity&)>& drop);
    // Keeps the newest `count` loaded messages of a conversation and gives the memory of the others
    // back (none kept: the conversation has no loaded messages any more). Reported as the removal of
    // the older rows, or as a reset when none stay.
    void keepNewestMessages(const QString& conversationId, int count);
    // Forgets every conversation and message (another account is coming).
    void clear();

    // Why an own message will never go out (it stays in the list, marked).
    enum class SendFailure { TooLong };
    std::optional<SendFailure> sendFailure(const QString& messageId) const;
    // Marks a loaded message failed; its row changes.
    void setSendFailure(const QString& conversationId, const QString& messageId, SendFailure failure);

signals:
    void conversationsReset();
    void conversationChanged(int row);
    // Several conversations changed in place (a reload of the list): rows in ascending order, none
    // moved, came or went.
    void conversationsChanged(const std::vector<int>& rows);
    // The conversation at row `from` changed and is now at row `to`; the rows between moved by one
    // towards `from`.
    void conversationMoved(int from, int to);
    void messagesReset(const QString& conversationId);
    // Rows first..last are new (first 0: a page in front; last the final row: new at the end).
    void messagesInserted(const QString& conversationId, int first, int last);
    void messageChanged(const QString& conversationId, int row);
    // Rows first..last of the list as it was are gone.
    void messagesRemoved(const QString& conversationId, int first, int last);

private:
    // Lists this long are freed on a worker.
    static constexpr std::size_t kDisposeOffUiThreadFrom = 256;
    static void disposeOffUiThread(std::vector<ConversationEntity> conversations);
    // What a conversation's list holds, kept in step with every write.
    struct Index {
        QSet<QString> ids;
        int mesh = 0;
        int temps = 0;
        void add(const MessageEntity& message, int sign);
    };
    void reindex(const QString& conversationId);
    const Index* indexOf(const QString& conversationId) const;

    std::vector<ConversationEntity> conversations_;
    // Rows by conversation id, built on the first look-up after the rows were set or moved: every
    // incoming message looks its conversation up, and a list can hold thousands.
    mutable QHash<QString, int> rowById_;
    mutable bool rowByIdValid_ = false;
    std::map<QString, Index> index_;
    std::map<QString, std::vector<MessageEntity>> messages_;
    std::map<QString, SendFailure> sendFailures_;
    std::uint64_t conversationsRevision_ = 0;
    std::uint64_t messagesRevision_ = 0;
};

}  // namespace zorva
