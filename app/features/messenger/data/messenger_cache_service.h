#pragma once

#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zorva {

class BoxStore;
class Clock;
struct BoxOptions;
class ClockTimer;

// The last known conversation list and the latest 100 messages of each conversation, kept on disk
// so that the messenger shows content at once after a start or while the server is out of reach;
// also reads the peer-to-peer history of a conversation. Three boxes:
// - "messenger_conversations": one entry per conversation, "conversation/<id>" -> its object, and
//   "timestamp" (milliseconds of the last save). A save writes only the conversations that changed
//   since the last one and removes the ones that left, in one commit.
// - "messenger_messages": one entry per message, "<conversation id>\x1f<sequence>" -> its object,
//   the sequence growing with each write, so a conversation's entries in key order are its
//   messages oldest first. A new message is one more entry (and the oldest leaves past 100).
// - "mesh_messages" ("mesh_history_<conversation id>", read only).
// Stored values are the objects themselves, as the ordered writer writes them. The forms an earlier
// version stored (the conversation list as a JSON text under "list", a conversation's messages as
// a JSON text under its id) still read; the next write of that list or conversation replaces them.
//
// Single-message changes (`appendMessage`, `removeMessage`) are written behind: they are kept in
// memory and written together, one commit for many conversations, on the next turn of the event
// loop, and no sooner than `kWriteBehindSpacing` after the previous such commit, so a stream of
// received messages costs a commit a spacing instead of one each (a commit waits for the disk on
// the UI thread, which a busy disk can make last a second). A commit takes the changes of whole
// conversations up to `kChangesPerCommit` and leaves the rest to the next turns: a reconnect that
// brings the last message of thousands of conversations would otherwise hold the UI thread for
// one long commit. The keys this service wrote are kept in memory, so later single changes are
// not read back either. Every reader of a conversation's messages sees held-back changes first, so
// the cache always reads as if they were written at once. They are a cache's writes: a crash may lose the last turn's
// changes, which the server (and the pending store, for unsent messages) still holds. A failed
// write-behind is logged and dropped. What is held back when the application quits is written then.
//
// It is the only writer of its boxes, so what it wrote last is what they hold. Every call looks its
// box up by name, and a call other than the lenient readers fails with the box store's error when
// its box is not open. Stored values that do not decode read as nothing and are overwritten by the
// next save. UI thread only.
class MessengerCacheService {
public:
    static constexpr const char* kConversationsBox = "messenger_conversations";
    static constexpr const char* kMessagesBox = "messenger_messages";
    static constexpr const char* kMeshBox = "mesh_messages";
    static constexpr int kMaxMessages = 100;
    static constexpr std::chrono::milliseconds kWriteBehindSpacing{1000};
    static constexpr std::size_t kChangesPerCommit = 256;

    MessengerCacheService(BoxStore& boxes, Clock& clock);
    ~MessengerCacheService();

    // How the conversation and message boxes are opened: a cache the server fills again, whose
    // commits (every second during a stream of messages, on the UI thread) wait for no disk.
    static BoxOptions cacheBoxOptions();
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
    // Writes the held-back changes now, in one commit; a failure is logged and the changes dropped.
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
    // A conversation's stored messages: (message id, key), oldest first, and the next sequence.
    struct Rows {
        QList<std::pair<QString, QString>> rows;
        quint64 next = 0;
    };
    // One commit's puts (JSON texts) and removals.
    struct Batch {
        QList<QPair<QString, QByteArray>> puts;
        QStringList removes;
    };

    void hold(const QString& conversationId, Change change);
    // One write-behind commit; what it leaves is queued for the next turn.
    void writeBehind();
    // Writes the held changes of whole conversations, in key order, until `changeLimit` is reached
    // (at least one conversation's), in one commit.
    void flushHeld(std::size_t changeLimit = std::numeric_limits<std::size_t>::max()) const;
    // The conversation's stored rows, read from the box when not known; a conversation stored in
    // the earlier form is moved to rows in `batch`.
    Rows rowsOf(const QString& conversationId, Batch& batch) const;
    static QString rowKey(const QString& conversationId, quint64 sequence);
    std::optional<QList<QJsonObject>> readMessages(const QString& conversationId) const;

    BoxStore& boxes_;
    Clock& clock_;
    // Changes not written yet, per conversation, in the order they were made.
    mutable std::map<QString, std::vector<Change>> heldBack_;
    // The rows this service last wrote or read per conversation, which the box then holds.
    mutable std::map<QString, Rows> rows_;
    // A fingerprint of each conversation as last saved (a copy of each would double a large list),
    // and whether they are what the box holds; unknown after a start or a failed save, when the
    // next save writes all.
    std::map<QString, std::size_t> savedConversations_;
    bool savedConversationsKnown_ = false;
    // Where the write-behind is queued; gone with the service, so a queued write never outlives it.
    std::unique_ptr<QObject> flushContext_;
    bool flushQueued_ = false;
    // When the last write-behind was committed (monotonic ms), and the wait for the spacing.
    std::optional<std::int64_t> lastFlushMs_;
    std::unique_ptr<ClockTimer> flushTimer_;
};

}  // namespace zorva
