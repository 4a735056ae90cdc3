#pragma once

#include "app/features/messenger/domain/message_conventions.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QPointer>
#include <QTimeZone>

#include <deque>

#include <optional>
#include <vector>

namespace zorva {

class MessengerStore;

// What the message list computes for one message from its neighbours and the room: the bubble's
// flags (first and last of a run, day label, sender line, search marks, which actions it offers).
struct ChatItem {
    bool isMine = false;          // the current user's message
    bool isMe = false;            // drawn as own (never for bot-chat system lines)
    bool showDate = false;        // a day label goes above it
    bool showSenderName = false;  // first of its run
    bool isLastInGroup = false;   // last of its run (tail corner, wider gap)
    std::optional<QString> senderName;
    bool isBotChat = false;
    bool isSearchMatch = false;
    bool isCurrentSearchMatch = false;
    bool canReply = false;
    std::optional<QString> replyLabel;  // the sender label a reply quotes
    bool canEdit = false;
    bool canReact = false;
    bool canCallBack = false;
    bool tooLongToSend = false;  // an own message larger than the server takes: never sent
    conventions::BubbleKind kind = conventions::BubbleKind::Text;
    QDate day;  // the local calendar day of sentAt
};

// The open conversation's displayed messages as a list model: row 0 is the oldest, the last row
// the newest; while an analyst answer streams in, one more row after the newest shows it.
//
// The rows come from one of two feeds. `follow` ties them to a conversation of the messenger's
// store: each row signal of the store becomes the same row change here (a new message is one
// inserted row, an older page one insertion at the top, an edit one changed row), and nothing
// else the state holder does reaches the model. `setMessages` instead diffs a given list against
// the rows by message id and reports the smallest changes (rows removed, inserted, moved,
// changed), never a reset once the list has rows; the store's resets are followed the same way.
// Row fields that depend on the neighbours are computed on demand from the rows and the room's
// Context, and a row change tells its neighbours too. UI thread only.
class ChatMessagesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        IsStreamingRole,
    };

    struct Context {
        QString conversationType;  // "DIRECT", "GROUP", "AI_ANALYST", ...
        std::optional<QString> currentUserId;
        std::optional<QString> otherUserName;
        QString searchQuery;
        // The id of the message that is the current search result (or the deep-link target).
        std::optional<QString> currentMatchId;
        QString youLabel = QStringLiteral("You");
        QString aiAnalystTitle = QStringLiteral("AI Analyst");
        QString informerTitle = QStringLiteral("Informer");
        QString missedCallText = QStringLiteral("Missed call");
        // Days are local calendar days in this zone (the system's by default).
        QTimeZone zone = QTimeZone::systemTimeZone();

        bool operator==(const Context&) const = default;
    };

    explicit ChatMessagesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Shows the messages of one conversation of `store` (only those of `topicId` when given) and
    // follows the store's row signals from now on. The store must outlive the following or be
    // destroyed first (the model then keeps its last rows).
    void follow(const MessengerStore& store, const QString& conversationId,
                std::optional<QString> topicId = std::nullopt);

    // Replaces the displayed messages (oldest first), reporting row changes by id.
    void setMessages(const std::vector<MessageEntity>& messages);
    // The same, taking the list (a first fill keeps it without copying).
    void setMessages(std::vector<MessageEntity>&& messages);
    // The text an analyst is still writing; empty removes the streaming row.
    void setStreamingText(const QString& text);
    QString streamingText() const { return streamingText_; }
    void setContext(const Context& context);
    const Context& context() const { return context_; }

    int messageCount() const { return int(messages_.size()); }
    bool isStreamingRow(int row) const { return !streamingText_.isEmpty() && row == messageCount(); }
    const MessageEntity& messageAt(int row) const { return messages_[row]; }
    // The row of a message id, -1 when it is not shown.
    int rowOfId(const QString& id) const;
    // The computed fields of a message row.
    ChatItem itemAt(int row) const;
    QDate dayOf(const MessageEntity& message) const;
    // The local day of a row's message, converted once per row.
    QDate dayOfRow(int row) const;
    // A number that changes whenever the message of a row is replaced by a different one, so
    // painted sizes can be cached per row without comparing whole messages.
    quint64 rowRevision(int row) const { return rows_[size_t(row)].revision; }
    // The computed fields of a row that decide its height (day label, sender line, run end,
    // side, kind), as bits; cached per row and forgotten when the row or a neighbour changes.
    quint32 rowShape(int row) const;
    static constexpr quint32 kShapeDate = 1;            // showDate
    static constexpr quint32 kShapeShowsSender = 2;     // showSenderName
    static constexpr quint32 kShapeLastInGroup = 4;     // isLastInGroup
    static constexpr quint32 kShapeMe = 8;              // isMe
    static constexpr quint32 kShapeMine = 16;           // isMine
    static constexpr quint32 kShapeHasSenderName = 32;  // a non-empty senderName
    static conventions::BubbleKind shapeKind(quint32 shape) { return conventions::BubbleKind(shape >> 8); }

    // A view's size of a row, kept with the row so a layout of thousands of rows reads an array
    // instead of hashing ids. Forgotten when the row's message changes.
    struct RowSize {
        int height = -1;
        int width = 0;
        quint32 shape = 0;
        bool exact = false;
        // A stand-in height for a row far from the newest end, given before anything of the row
        // was read; the row is estimated or laid out when it comes near the viewport.
        bool provisional = false;
    };
    const RowSize& rowSize(int row) const { return rows_[size_t(row)].size; }
    void setRowSize(int row, const RowSize& size) const { rows_[size_t(row)].size = size; }
    void forgetRowSizes() const;

private:
    struct RowState {
        quint64 revision = 0;
        mutable QDate day;  // invalid until first asked
        mutable quint32 shape = 0;
        mutable bool shapeKnown = false;
        mutable RowSize size;
    };
    void rebuildIndex();
    bool shows(const MessageEntity& message) const { return !topicId_ || message.topicId == topicId_; }
    // Reads the followed conversation again, diffing it against the rows.
    void resync();
    void onStoreInserted(const QString& conversationId, int first, int last);
    void onStoreChanged(const QString& conversationId, int row);
    void onStoreRemoved(const QString& conversationId, int first, int last);
    void insertRows(int at, std::vector<MessageEntity>&& run);
    void removeRows(int first, int last);
    // The neighbours of a changed block repaint with their new run and day flags.
    void touchRows(int first, int last);
    RowState freshRow() { return RowState{++nextRevision_, {}, 0, false, {}}; }

    // The rows in a few runs: the list the room opened with, kept as it came (no copy), an
    // older page in front as a run of its own, new messages in small runs at the end, so no
    // change moves the thousands of rows already there. Reordering merges the runs into one.
    class Runs {
    public:
        int size() const { return count_; }
        bool empty() const { return count_ == 0; }
        const MessageEntity& operator[](int row) const { return const_cast<Runs*>(this)->at(row); }
        MessageEntity& at(int row);
        void assign(std::vector<MessageEntity>&& list);
        void prepend(std::vector<MessageEntity>&& run);
        void append(const MessageEntity& message);
        // Drops the rows from `count` on.
        void truncate(int count);
        // One run holding every row, for reordering.
        std::vector<MessageEntity>& flat();

    private:
        void restart();
        std::vector<std::vector<MessageEntity>> runs_;
        std::vector<int> starts_;  // the row of each run's first message
        int count_ = 0;
    };

    Runs messages_;
    std::deque<RowState> rows_;  // parallel to messages_
    quint64 nextRevision_ = 0;
    // The last local day looked up, as a span of UTC milliseconds, so a run of messages of one
    // day converts its zone once.
    mutable qint64 daySpanStart_ = 0;
    mutable qint64 daySpanEnd_ = 0;
    mutable QDate daySpanDate_;
    // Row of an id = its serial - firstSerial_, so a page in front only adds its own ids.
    QHash<QString, qint64> serialById_;
    qint64 firstSerial_ = 0;
    QString streamingText_;
    Context context_;
    QPointer<const MessengerStore> store_;
    QString conversationId_;
    std::optional<QString> topicId_;
    QList<QMetaObject::Connection> storeConnections_;
};

}  // namespace zorva
