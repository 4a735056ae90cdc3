#pragma once

#include "app/features/messenger/domain/message_conventions.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace zorva {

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
    conventions::BubbleKind kind = conventions::BubbleKind::Text;
    QDate day;  // the local calendar day of sentAt
};

// The open conversation's displayed messages as a list model: row 0 is the oldest, the last row
// the newest; while an analyst answer streams in, one more row after the newest shows it.
//
// `setMessages` diffs the new list against the rows by message id and reports the smallest
// changes (rows removed, inserted, moved, changed), never a reset once the list has rows, so a
// new message is one inserted row and an older page is one insertion at the top. Row fields
// that depend on the neighbours are computed on demand from the rows and the room's Context.
// UI thread only.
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

    // Replaces the displayed messages (oldest first), reporting row changes by id.
    void setMessages(const std::vector<MessageEntity>& messages);
    // The text an analyst is still writing; empty removes the streaming row.
    void setStreamingText(const QString& text);
    QString streamingText() const { return streamingText_; }
    void setContext(const Context& context);
    const Context& context() const { return context_; }

    int messageCount() const { return int(messages_.size()); }
    bool isStreamingRow(int row) const { return !streamingText_.isEmpty() && row == messageCount(); }
    const MessageEntity& messageAt(int row) const { return messages_[size_t(row)]; }
    const std::vector<MessageEntity>& messages() const { return messages_; }
    // The row of a message id, -1 when it is not shown.
    int rowOfId(const QString& id) const;
    // The computed fields of a message row.
    ChatItem itemAt(int row) const;
    QDate dayOf(const MessageEntity& message) const;

private:
    void rebuildIndex();

    std::vector<MessageEntity> messages_;
    QHash<QString, int> rowById_;
    QString streamingText_;
    Context context_;
};

}  // namespace zorva
