/*
 * Flattens one Content snapshot into the rows of the messenger's list, where a row is only a kind
 * and an index into one of the content's lists. setContent rebuilds the rows through rowsOf, then
 * either signals a change in place or resets the model; data and the accessors follow the index
 * back into the content. The conversations are reached through a pointer and may change outside
 * the model, so that index is checked on every read.
 */
#include "app/features/messenger/presentation/screens/conversations/conversation_list_model.h"

namespace zorva {

std::vector<ConversationListModel::Row> ConversationListModel::rowsOf(const Content& content)
{
    std::vector<Row> rows;
    // The 7 covers the rows that occur at most once: top, archive, analyst, informer, saved,
    // search header and bottom.
    rows.reserve(content.rows.size() + size_t(content.contactRequests.size()) + size_t(content.messageResults.size())
                 + 7);
    if (content.topInset > 0)
        rows.push_back({RowKind::Top, 0});
    for (int i = 0; i < content.contactRequests.size(); ++i)
        rows.push_back({RowKind::ContactRequest, i});
    if (content.archivedCount > 0)
        rows.push_back({RowKind::Archive, 0});
    if (content.showAnalyst)
        rows.push_back({RowKind::Analyst, 0});
    if (content.showInformer)
        rows.push_back({RowKind::Informer, 0});
    if (content.showSaved)
        rows.push_back({RowKind::Saved, 0});
    for (int i : content.rows)
        rows.push_back({RowKind::Conversation, i});
    // Results appear only together with their header; without showSearch they get no rows even if
    // the list is filled.
    if (content.showSearch) {
        rows.push_back({RowKind::SearchHeader, 0});
        for (int i = 0; i < content.messageResults.size(); ++i)
            rows.push_back({RowKind::SearchResult, i});
    }
    if (content.bottomInset > 0)
        rows.push_back({RowKind::Bottom, 0});
    return rows;
}

// changedConversation is an index into the conversation list, not a row. Returns true after a
// reset and false after an update in place, which leaves the view's selection and scroll position
// alone.
bool ConversationListModel::setContent(Content content, std::optional<int> changedConversation)
{
    std::vector<Row> rows = rowsOf(content);
    // Only the conversation changed: what the other rows show (requests, results, marks) is the same.
    const bool inPlace = changedConversation && rows == rows_ && content.pinned == content_.pinned
        && content.archived == content_.archived && content.currentUserId == content_.currentUserId
        && content.contactRequests == content_.contactRequests && content.messageResults == content_.messageResults
        && content.searchingMessages == content_.searchingMessages;
    if (inPlace) {
        content_ = std::move(content);
        // The signal goes out only for a row that shows this conversation; if it is filtered out,
        // nothing is emitted.
        for (int row = 0; row < int(rows_.size()); ++row)
            if (rows_[size_t(row)].kind == RowKind::Conversation && rows_[size_t(row)].ref == *changedConversation)
                emit dataChanged(index(row), index(row));
        return false;
    }
    // Content and rows are swapped together inside the reset, so a view can't read new rows
    // against old content.
    beginResetModel();
    content_ = std::move(content);
    rows_ = std::move(rows);
    endResetModel();
    return true;
}

int ConversationListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const Row& row = rows_[size_t(index.row())];
    switch (role) {
    case KindRole: return int(row.kind);
    case ConversationIdRole: return row.kind == RowKind::Conversation ? conversation(index.row()).id : QVariant();
    case Qt::AccessibleTextRole:
    case Qt::DisplayRole:
        if (row.kind == RowKind::Conversation) {
            const ConversationEntity& c = conversation(index.row());
            // The conversation's own name comes first, then the other user's name, then an empty
            // string.
            return c.name.value_or(c.otherUserName.value_or(QString()));
        }
        return {};
    default: return {};
    }
}

const ConversationEntity& ConversationListModel::conversation(int row) const
{
    // A hidden view keeps its rows while the store's list changes under them (it rebuilds when
    // shown): a row past the list's end reads as an empty conversation.
    static const ConversationEntity kGone;
    // Meant for Conversation rows, whose content must have its conversations pointer set. In other
    // kinds of row, ref counts in a different list.
    const std::size_t ref = std::size_t(rows_[size_t(row)].ref);
    return ref < content_.conversations->size() ? (*content_.conversations)[ref] : kGone;
}

bool ConversationListModel::isPinned(int row) const { return content_.pinned.contains(conversation(row).id); }

bool ConversationListModel::isArchived(int row) const { return content_.archived.contains(conversation(row).id); }

// Call this only for contact requests and search results: any other kind is looked up among the
// results.
const QJsonObject& ConversationListModel::object(int row) const
{
    const Row& r = rows_[size_t(row)];
    return r.kind == RowKind::ContactRequest ? content_.contactRequests[r.ref] : content_.messageResults[r.ref];
}

int ConversationListModel::firstRowOf(RowKind kind) const
{
    for (int i = 0; i < int(rows_.size()); ++i)
        if (rows_[size_t(i)].kind == kind)
            return i;
    return -1;
}

int ConversationListModel::rowOfConversation(const QString& id) const
{
    for (int i = 0; i < int(rows_.size()); ++i)
        if (rows_[size_t(i)].kind == RowKind::Conversation && conversation(i).id == id)
            return i;
    return -1;
}

// Null when the result names no conversation or one that is not in the list. The pointer leads
// into that list, so don't keep it across a change.
const ConversationEntity* ConversationListModel::searchHitConversation(int row) const
{
    if (!content_.conversations)
        return nullptr;
    const QString id = object(row).value(QStringLiteral("conversationId")).toString();
    if (id.isEmpty())
        return nullptr;
    for (const ConversationEntity& c : *content_.conversations)
        if (c.id == id)
            return &c;
    return nullptr;
}

}  // namespace zorva
