#include "app/features/messenger/presentation/screens/conversations/conversation_list_model.h"

namespace zorva {

void ConversationListModel::setContent(Content content)
{
    beginResetModel();
    content_ = std::move(content);
    rows_.clear();
    rows_.reserve(content_.rows.size() + size_t(content_.contactRequests.size())
                  + size_t(content_.messageResults.size()) + 7);
    if (content_.topInset > 0)
        rows_.push_back({RowKind::Top, 0});
    for (int i = 0; i < content_.contactRequests.size(); ++i)
        rows_.push_back({RowKind::ContactRequest, i});
    if (content_.archivedCount > 0)
        rows_.push_back({RowKind::Archive, 0});
    if (content_.showAnalyst)
        rows_.push_back({RowKind::Analyst, 0});
    if (content_.showInformer)
        rows_.push_back({RowKind::Informer, 0});
    if (content_.showSaved)
        rows_.push_back({RowKind::Saved, 0});
    for (int i : content_.rows)
        rows_.push_back({RowKind::Conversation, i});
    if (content_.showSearch) {
        rows_.push_back({RowKind::SearchHeader, 0});
        for (int i = 0; i < content_.messageResults.size(); ++i)
            rows_.push_back({RowKind::SearchResult, i});
    }
    if (content_.bottomInset > 0)
        rows_.push_back({RowKind::Bottom, 0});
    endResetModel();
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
    case ConversationIdRole:
        return row.kind == RowKind::Conversation ? (*content_.conversations)[size_t(row.ref)].id : QVariant();
    case Qt::AccessibleTextRole:
    case Qt::DisplayRole:
        if (row.kind == RowKind::Conversation) {
            const ConversationEntity& c = (*content_.conversations)[size_t(row.ref)];
            return c.name.value_or(c.otherUserName.value_or(QString()));
        }
        return {};
    default: return {};
    }
}

const ConversationEntity& ConversationListModel::conversation(int row) const
{
    return (*content_.conversations)[size_t(rows_[size_t(row)].ref)];
}

bool ConversationListModel::isPinned(int row) const { return content_.pinned.contains(conversation(row).id); }

bool ConversationListModel::isArchived(int row) const { return content_.archived.contains(conversation(row).id); }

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

}  // namespace zorva
