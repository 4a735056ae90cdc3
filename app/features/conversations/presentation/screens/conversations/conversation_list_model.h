#pragma once

#include "app/features/messenger/domain/conversation_entity.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <optional>
#include <vector>

namespace zorva {

// The rows of the messenger home's one scrolling list: room for the header floating over it, contact
// requests, the archive entry, the fixed analyst, informer and saved-messages entries, the
// conversations, and the message-search results under their header. The model is rebuilt as a
// whole from a Content (one reset), which is cheap: a conversation row is an index into the store's
// list. A Content for one changed conversation changes that row alone when the others stay, and
// moves, inserts or removes that one row when only it went elsewhere, so the view keeps its
// layout, scroll and hover through a stream of messages. UI thread only.
class ConversationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind {
        ContactRequest,
        Archive,
        Analyst,
        Informer,
        Saved,
        Conversation,
        SearchHeader,
        SearchResult,
        // The room at the top for what floats over the list (the home's header); no content.
        Top,
        // The room at the end, so that the last row can scroll clear of a floating button.
        Bottom
    };
    enum Roles { KindRole = Qt::UserRole + 1, ConversationIdRole };

    struct Content {
        // The store's list; must stay alive until the next setContent.
        const std::vector<ConversationEntity>* conversations = nullptr;
        std::vector<int> rows;  // indexes into `conversations`, in display order
        int topInset = 0;       // the height of the Top row; none at 0
        int bottomInset = 0;    // the height of the Bottom row; none at 0
        QSet<QString> pinned;
        QSet<QString> archived;
        std::optional<QString> currentUserId;
        QList<QJsonObject> contactRequests;
        int archivedCount = 0;  // 0: no archive row
        bool showAnalyst = false;
        bool showInformer = false;
        bool showSaved = false;
        bool showSearch = false;
        bool searchingMessages = false;
        QList<QJsonObject> messageResults;
    };

    using QAbstractListModel::QAbstractListModel;

    // One conversation of the store's list changed: it was at row `from` and is at row `to` now
    // (the same row when it stayed; the rows between moved by one towards `from`).
    struct ConversationChange {
        int from = 0;
        int to = 0;
    };
    // Answers whether the rows were reset (else only the changed conversation's row changed, moved,
    // came or went). With `keepSameRows`, content whose rows and marks are those shown (conversations
    // changed in place, say) repaints them instead of resetting.
    bool setContent(Content content, std::optional<ConversationChange> changed = std::nullopt,
                    bool keepSameRows = false);
    const Content& content() const { return content_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    RowKind kind(int row) const { return rows_[size_t(row)].kind; }
    // The conversation of a Conversation row (an empty one when the store's list no longer has it).
    const ConversationEntity& conversation(int row) const;
    bool isPinned(int row) const;
    bool isArchived(int row) const;
    // The request of a ContactRequest row, the result of a SearchResult row.
    const QJsonObject& object(int row) const;
    // The first row of a kind, or -1.
    int firstRowOf(RowKind kind) const;
    // The row of a conversation, or -1.
    int rowOfConversation(const QString& id) const;
    // The conversation a SearchResult row's message belongs to, when the list holds it.
    const ConversationEntity* searchHitConversation(int row) const;

private:
    struct Row {
        RowKind kind;
        int ref;  // conversation index, request index or result index
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rowsOf(const Content& content);
    Content content_;
    std::vector<Row> rows_;
};

}  // namespace zorva
