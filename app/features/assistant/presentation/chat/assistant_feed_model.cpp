/*
 * Lays the thread's messages, the pending lines and the typing flag out as one flat list of rows,
 * in that order. messages_ is the model's own count of message rows, and the later rows are
 * numbered from it. The thread's signals move that count inside begin/end pairs, while setPending
 * and setTyping change the tail and return early when nothing differs. For a row's key and text,
 * data asks messageAt, then pendingAt, and otherwise treats the row as the typing row.
 */
#include "app/features/assistant/presentation/chat/assistant_feed_model.h"

#include "app/features/assistant/presentation/assistant_chat_bloc.h"

namespace zorva {

AssistantFeedModel::AssistantFeedModel(const AssistantThread& thread, QObject* parent)
    : QAbstractListModel(parent), thread_(&thread), messages_(int(thread.messages().size()))
{
    connect(&thread, &AssistantThread::messagesReset, this, &AssistantFeedModel::onReset);
    connect(&thread, &AssistantThread::messageAppended, this, &AssistantFeedModel::onAppended);
    connect(&thread, &AssistantThread::messagesPrepended, this, &AssistantFeedModel::onPrepended);
}

int AssistantFeedModel::messageCount() const { return messages_; }

int AssistantFeedModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return messages_ + int(pending_.size()) + (typing_ ? 1 : 0);
}

AssistantFeedModel::Kind AssistantFeedModel::kindAt(int row) const
{
    if (row < messages_)
        return Kind::message;
    if (row < messages_ + int(pending_.size()))
        return Kind::pending;
    return Kind::typing;
}

const MessageEntity* AssistantFeedModel::messageAt(int row) const
{
    // Both upper bounds are needed: messages_ is what the views have been told, while the thread's
    // list may already have another size when its signal arrives. thread_ turns null once the
    // thread is destroyed, though messages_ keeps its value.
    if (!thread_ || row < 0 || row >= messages_ || row >= int(thread_->messages().size()))
        return nullptr;
    return &thread_->messages()[size_t(row)];
}

const PendingReplica* AssistantFeedModel::pendingAt(int row) const
{
    const int i = row - messages_;
    if (i < 0 || i >= int(pending_.size()))
        return nullptr;
    return &pending_[size_t(i)];
}

QVariant AssistantFeedModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    switch (role) {
    case KindRole: return int(kindAt(row));
    case KeyRole:
        if (const MessageEntity* m = messageAt(row))
            return m->id;
        if (const PendingReplica* p = pendingAt(row))
            return QStringLiteral("pending:") + p->role + QLatin1Char(':') + p->text;
        return QStringLiteral("typing");
    case Qt::DisplayRole:
        if (const MessageEntity* m = messageAt(row))
            return m->content;
        if (const PendingReplica* p = pendingAt(row))
            return p->text;
        return {};
    default: return {};
    }
}

void AssistantFeedModel::setPending(std::vector<PendingReplica> pending)
{
    if (pending == pending_)
        return;
    const int old = int(pending_.size());
    const int now = int(pending.size());
    // Lines are only ever added at the end or dropped once stored; a common prefix keeps rows.
    int same = 0;
    while (same < old && same < now && pending_[size_t(same)] == pending[size_t(same)])
        ++same;
    // With old lines a, b and new lines a, c, `same` is 1: row messages_ + 1 is removed and
    // inserted again, while the row of a stays untouched.
    if (same < old) {
        beginRemoveRows({}, messages_ + same, messages_ + old - 1);
        pending_.resize(size_t(same));
        endRemoveRows();
    }
    if (same < now) {
        beginInsertRows({}, messages_ + same, messages_ + now - 1);
        pending_ = std::move(pending);
        endInsertRows();
    }
}

void AssistantFeedModel::setTyping(bool typing)
{
    if (typing == typing_)
        return;
    const int row = messages_ + int(pending_.size());
    if (typing) {
        beginInsertRows({}, row, row);
        typing_ = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        typing_ = false;
        endRemoveRows();
    }
}

void AssistantFeedModel::onReset()
{
    beginResetModel();
    messages_ = thread_ ? int(thread_->messages().size()) : 0;
    endResetModel();
}

void AssistantFeedModel::onPrepended(int count)
{
    // Needs a count of at least 1, since the range is inclusive: 3 older messages become rows 0 to
    // 2 and push the rest down by 3.
    beginInsertRows({}, 0, count - 1);
    messages_ += count;
    endInsertRows();
}

void AssistantFeedModel::onAppended(int row)
{
    // The new row goes in at messages_, ahead of the pending lines and the typing row, so the
    // thread's own row number is not used.
    Q_UNUSED(row)
    beginInsertRows({}, messages_, messages_);
    ++messages_;
    endInsertRows();
}

}  // namespace zorva
