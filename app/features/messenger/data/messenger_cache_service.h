#pragma once

#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zorva {

class BoxStore;
class Clock;

// The last known conversation list and the latest 100 messages of each conversation, kept on disk
// so that the messenger shows content at once after a start or while the server is out of reach;
// also reads the peer-to-peer history of a conversation. Three boxes: "messenger_conversations"
// ("list": JSON text of the conversation array, "timestamp": milliseconds of the last save),
// "messenger_messages" (conversation id -> JSON text of its message array, oldest first) and
// "mesh_messages" ("mesh_history_<conversation id>", read only).
//
// Single-message changes (`appendMessage`, `removeMessage`) are written behind: they are kept in
// memory and written together, one box write per conversation, on the next turn of the event loop,
// so a burst of received messages costs one read and one write instead of one each; the list last
// written is kept in memory, so later single changes are not read back either. Every reader
// and writer of a conversation's messages sees them first, so the cache always reads as if they
// were written at once. They are a cache's writes: a crash may lose the last turn's changes, which
// the server (and the pending store, for unsent messages) still holds. A failed write-behind is
// logged and dropped. What is held back when the application quits is written then.
//
// Otherwise it holds no state (it is the messages box's only writer, so the list it wrote last is
// the one stored): every call looks its box up by name, and a call other than the
// lenient readers fails with the box store's error when its box is not open. Stored texts that do
// not decode read as nothing and are overwritten by the next save. UI thread only.
class MessengerCacheService {
public:
    static constexpr const char* kConversationsBox = "messenger_conversations";
    static constexpr const char* kMessagesBox = "messenger_messages";
    static constexpr const char* kMeshBox = "mesh_messages";
    static constexpr int kMaxMessages = 100;

    MessengerCacheService(BoxStore& boxes, Clock& clock);
    ~MessengerCacheService();

    // Opens the three boxes; when any of them fails, deletes all three and opens them again empty.
    // A second failure reaches the caller.
    static void init(BoxStore& boxes);

    void saveConversations(const std::vector<ConversationEntity>& conversations);
    std::optional<QList<QJsonObject>> getConversations() const;
    // None when not cached, or when the cache or the matching object does not read.
    std::optional<ConversationEntity> getConversationById(const QString& conversationId) const;

    // Keeps the last 100 of `messages`.
    void saveMessages(const QString& conversationId, const std::vector<MessageEntity>& messages);
    std::optional<QList<QJsonObject>> getMessages(const QString& conversationId) const;
    // Replaces a cached message with the same id (moving it to the end) or appends; keeps 100.
    // Written behind.
    void appendMessage(const QString& conversationId, const MessageEntity& message);
    // Drops the cached message with that id, if any. Written behind.
    void removeMessage(const QString& conversationId, const QString& messageId);
    // Writes the held-back changes now; a failure is logged and the changes dropped.
    void flush();

    // Sorted by "sentAt", a missing or unreadable time first; empty on any failure.
    QList<QJsonObject> getMeshMessagesFor(const QString& conversationId) const;

    // Empties the three boxes, each on its own: one that fails does not stop the others.
    void clearAll();

private:
    // One held-back change: a message to put at the end, or the id of one to drop.
    struct Change {
        std::optional<MessageEntity> put;
        QString removedId;
    };

    // A cached message: its id and its text as the ordered writer writes it.
    using Entry = std::pair<QString, QByteArray>;
    // Writes the last 100 entries and remembers them as the conversation's stored list.
    void writeMessages(const QString& conversationId, QList<Entry> entries) const;
    void hold(const QString& conversationId, Change change);
    void flushConversation(QString conversationId) const;
    std::optional<QList<QJsonObject>> readMessages(const QString& conversationId) const;

    BoxStore& boxes_;
    Clock& clock_;
    // Changes not written yet, per conversation, in the order they were made.
    mutable std::map<QString, std::vector<Change>> heldBack_;
    // The entries this service last wrote per conversation, which the box then holds.
    mutable std::map<QString, QList<Entry>> written_;
    // Where the write-behind is queued; gone with the service, so a queued write never outlives it.
    std::unique_ptr<QObject> flushContext_;
    bool flushQueued_ = false;
};

}  // namespace zorva
