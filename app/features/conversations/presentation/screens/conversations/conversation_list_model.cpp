/*
 * Flattens a Content into a vector of typed rows and tells attached views the smallest change it
 * can prove. setContent builds the new rows, compares them with those held, and ends in a repaint,
 * a single move, insert or removal, or a full reset. The accessors then resolve a row through its
 * kind and ref into the lists held by content_, so content_ and rows_ have to be replaced
 * together, between the begin and end signals when the row structure changes.
 */
#include "app/features/conversations/presentation/screens/conversations/conversation_list_model.h"

namespace zorva {

std::vector<ConversationListModel::Row> ConversationListModel::rowsOf(const Content& content)
{
    std::vector<Row> rows;
    // The 7 covers the kinds that appear at most once: Top, Archive, Analyst, Informer, Saved,
    // SearchHeader and Bottom.
    rows.reserve(content.rows.size() + size_t(content.contactRequests.size()) + size_t(content.messageResults.size())
                 + 7);
    // The order of these pushes is the order on screen. One-off kinds carry a ref of 0, which
    // keeps the comparison of two row vectors meaningful.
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
    if (content.showSearch) {
        rows.push_back({RowKind::SearchHeader, 0});
        for (int i = 0; i < content.messageResults.size(); ++i)
            rows.push_back({RowKind::SearchResult, i});
    }
    if (content.bottomInset > 0)
        rows.push_back({RowKind::Bottom, 0});
    return rows;
}

bool ConversationListModel::setContent(Content content, std::optional<ConversationChange> changed, bool keepSameRows)
{
    // Built before content is moved into content_, and compared with rows_ below to choose the
    // signals.
    std::vector<Row> rows = rowsOf(content);
    // Only the conversation changed: what the other rows show (requests, results, marks) is the same.
    const bool othersSame = (changed || keepSameRows) && content.pinned == content_.pinned
        && content.archived == content_.archived && content.currentUserId == content_.currentUserId
        && content.contactRequests == content_.contactRequests && content.messageResults == content_.messageResults
        && content.searchingMessages == content_.searchingMessages;
    // The conversations comparison is between addresses, not entries. A list edited in place
    // therefore passes, and as nothing here knows which entries differ, every row is repainted.
    // The insets and the archived count are compared too, because the rows record only whether
    // they are above zero.
    if (keepSameRows && !changed && othersSame && rows == rows_ && content.conversations == content_.conversations
        && content.topInset == content_.topInset && content.bottomInset == content_.bottomInset
        && content.archivedCount == content_.archivedCount) {
        content_ = std::move(content);
        if (!rows_.empty())
            emit dataChanged(index(0), index(int(rows_.size()) - 1));
        return false;
    }
    if (othersSame && changed) {
        const int from = changed->from;
        const int to = changed->to;
        // The rows as they were, with the store's rows that moved renumbered.
        std::vector<Row> was = rows_;
        // Stays -1 when the changed conversation had no row before, for example because it was
        // filtered out.
        int oldAt = -1;
        for (int i = 0; i < int(was.size()); ++i) {
            Row& r = was[size_t(i)];
            if (r.kind != RowKind::Conversation)
                continue;
            // With from 3 and to 0, refs 0, 1, 2, 3 become 1, 2, 3, 0: the changed one takes its
            // new number and those it jumped over shift by one. When from equals to, nothing is
            // renumbered.
            if (r.ref == from) {
                r.ref = to;
                oldAt = i;
            } else if (to < from && r.ref >= to && r.ref < from) {
                ++r.ref;
            } else if (to > from && r.ref > from && r.ref <= to) {
                --r.ref;
            }
        }
        int newAt = -1;
        // The new rows already use the new numbering, so the conversation is looked up by `to`. It
        // stays -1 when the new content doesn't show it.
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[size_t(i)].kind == RowKind::Conversation && rows[size_t(i)].ref == to) {
                newAt = i;
                break;
            }
        // Everything but the changed conversation's row must be where it was.
        std::vector<Row> othersWas = was;
        if (oldAt >= 0)
            othersWas.erase(othersWas.begin() + oldAt);
        std::vector<Row> othersNow = rows;
        if (newAt >= 0)
            othersNow.erase(othersNow.begin() + newAt);
        // Continuing the example, was is 1, 2, 3, 0 and rows is 0, 1, 2, 3. Without the changed
        // row both leave 1, 2, 3, so a single move from row 3 to row 0 describes the whole
        // difference.
        if (othersWas == othersNow && (oldAt >= 0 || newAt >= 0)) {
            // The store's list has moved already: the rows as they stand read it through the new
            // numbers, so that what is asked before the change sees what was shown.
            rows_ = std::move(was);
            if (oldAt >= 0 && newAt >= 0 && oldAt != newAt) {
                // Qt counts the destination in the rows as they are before the move, hence the
                // extra one when going down: from row 0 to row 2 is announced as 3.
                beginMoveRows({}, oldAt, oldAt, {}, newAt > oldAt ? newAt + 1 : newAt);
                content_ = std::move(content);
                rows_ = std::move(rows);
                endMoveRows();
            } else if (oldAt < 0) {
                beginInsertRows({}, newAt, newAt);
                content_ = std::move(content);
                rows_ = std::move(rows);
                endInsertRows();
            } else if (newAt < 0) {
                beginRemoveRows({}, oldAt, oldAt);
                content_ = std::move(content);
                rows_ = std::move(rows);
                endRemoveRows();
            } else {
                // The row kept its place, so no structural signal is due and the dataChanged below
                // is enough.
                content_ = std::move(content);
                rows_ = std::move(rows);
            }
            // A move only tells the view that the row is elsewhere; its text or time may differ as
            // well, so it is repainted at its new place.
            if (newAt >= 0)
                emit dataChanged(index(newAt), index(newAt));
            return false;
        }
        if (othersWas == othersNow) {
            // Neither shown before nor now: only the rows' store numbers moved.
            content_ = std::move(content);
            rows_ = std::move(rows);
            return false;
        }
    }
    // Reached when more than one row differs or the marks, requests or results changed. Views drop
    // their selection and current index on a reset, which is why the narrower paths are tried
    // first.
    beginResetModel();
    content_ = std::move(content);
    rows_ = std::move(rows);
    endResetModel();
    return true;
}

int ConversationListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children, so a valid parent answers 0.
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
        // A conversation's own name wins, then the other user's name, then an empty string. Other
        // kinds have no text here and answer an invalid QVariant.
        if (row.kind == RowKind::Conversation) {
            const ConversationEntity& c = conversation(index.row());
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
    // For Conversation rows only: in other kinds ref is an index into another list or a filler.
    // The pointer is dereferenced unchecked, so content_.conversations has to be set by then.
    const std::size_t ref = std::size_t(rows_[size_t(row)].ref);
    return ref < content_.conversations->size() ? (*content_.conversations)[ref] : kGone;
}

bool ConversationListModel::isPinned(int row) const { return content_.pinned.contains(conversation(row).id); }

bool ConversationListModel::isArchived(int row) const { return content_.archived.contains(conversation(row).id); }

const QJsonObject& ConversationListModel::object(int row) const
{
    const Row& r = rows_[size_t(row)];
    // Any kind but ContactRequest is read as a search result, so the caller checks the kind first.
    // The reference points into content_ and lasts until the next setContent.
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
    // The kind is tested first because conversation() would misread the ref of another row. A
    // conversation in the store's list without a row of its own gives -1.
    for (int i = 0; i < int(rows_.size()); ++i)
        if (rows_[size_t(i)].kind == RowKind::Conversation && conversation(i).id == id)
            return i;
    return -1;
}

const ConversationEntity* ConversationListModel::searchHitConversation(int row) const
{
    if (!content_.conversations)
        return nullptr;
    // A result without a string under this key yields an empty id, which is treated as no match.
    const QString id = object(row).value(QStringLiteral("conversationId")).toString();
    if (id.isEmpty())
        return nullptr;
    // Searches the store's whole list rather than the rows, so a hit is found even when its
    // conversation isn't displayed. The pointer goes into that list and is good only until the
    // list changes.
    for (const ConversationEntity& c : *content_.conversations)
        if (c.id == id)
            return &c;
    return nullptr;
}

}  // namespace zorva
