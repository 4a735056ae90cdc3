/*
 * Keeps a chat's messages in display order and turns each new list into row inserts, removals,
 * moves and data changes, so that attached views can keep their place. rowById_ maps ids to rows
 * and has to follow every shift of positions. A reply still being streamed is no message but one
 * extra row after the last, present while its text is not empty. itemAt works out what a bubble
 * shows from the message, its neighbours and the context, which is why changes also notify
 * neighbouring rows.
 */
#include "app/features/messenger/presentation/chat_room/chat_messages_model.h"

#include <QSet>

namespace zorva {

namespace {

bool isBotType(const QString& type)
{
    return type == QLatin1String("AI_ANALYST") || type == QLatin1String("AI_INFORMER");
}

}  // namespace

ChatMessagesModel::ChatMessagesModel(QObject* parent) : QAbstractListModel(parent) {}

int ChatMessagesModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return messageCount() + (streamingText_.isEmpty() ? 0 : 1);
}

QVariant ChatMessagesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Has to come before messageAt, because the streaming row has no entry in messages_.
    if (isStreamingRow(index.row())) {
        if (role == IsStreamingRole)
            return true;
        if (role == Qt::DisplayRole)
            return streamingText_;
        return {};
    }
    const MessageEntity& m = messageAt(index.row());
    switch (role) {
    case MessageIdRole: return m.id;
    case IsStreamingRole: return false;
    case Qt::DisplayRole: return m.content;
    default: return {};
    }
}

int ChatMessagesModel::rowOfId(const QString& id) const { return rowById_.value(id, -1); }

void ChatMessagesModel::rebuildIndex()
{
    rowById_.clear();
    rowById_.reserve(int(messages_.size()));
    for (int i = 0; i < int(messages_.size()); ++i)
        rowById_.insert(messages_[size_t(i)].id, i);
}

// Tries the cheap cases first and falls back to a step-by-step rebuild. Ids identify messages and
// are expected to be unique within a list; equal ids with different content count as an edit.
void ChatMessagesModel::setMessages(const std::vector<MessageEntity>& next)
{
    if (messages_.empty()) {
        if (next.empty())
            return;
        beginInsertRows({}, 0, int(next.size()) - 1);
        messages_ = next;
        // The index is ready before endInsertRows, since views react to that call and may look
        // rows up by id.
        rebuildIndex();
        endInsertRows();
        return;
    }
    // Fast paths first: the same ids in the same order (changes only), an older page in front,
    // new messages at the end.
    const int oldCount = int(messages_.size());
    const int newCount = int(next.size());
    auto sameIds = [&](int oldFrom, int newFrom, int count) {
        for (int i = 0; i < count; ++i)
            if (messages_[size_t(oldFrom + i)].id != next[size_t(newFrom + i)].id)
                return false;
        return true;
    };
    auto reportChanges = [&](int oldFrom, int newFrom, int count) {
        int first = -1;
        // Runs one step past the end so that a run of changes reaching the last row is still
        // reported. Changes in rows 2, 3 and 5 give two signals, for 2..3 and 5..5.
        for (int i = 0; i <= count; ++i) {
            const bool differs = i < count && !(messages_[size_t(oldFrom + i)] == next[size_t(newFrom + i)]);
            if (differs) {
                messages_[size_t(oldFrom + i)] = next[size_t(newFrom + i)];
                if (first < 0)
                    first = oldFrom + i;
            } else if (first >= 0) {
                emit dataChanged(index(first), index(oldFrom + i - 1));
                first = -1;
            }
        }
    };
    // Compares the old list with the tail of the new one: old c, d against new a, b, c, d gives
    // added = 2. An unchanged set of ids also lands here, with added = 0.
    if (newCount >= oldCount && sameIds(0, newCount - oldCount, oldCount)) {
        const int added = newCount - oldCount;
        // Edits are reported before the insert, while the old row numbers still hold.
        reportChanges(0, added, oldCount);
        if (added > 0) {
            beginInsertRows({}, 0, added - 1);
            messages_.insert(messages_.begin(), next.begin(), next.begin() + added);
            rebuildIndex();
            endInsertRows();
            // The neighbour of the old first row changed: its day label and run flags.
            emit dataChanged(index(added), index(added));
        }
        return;
    }
    // Equal counts with the same ids were handled above, so here at least one message is new and
    // the inserted range is not empty.
    if (newCount >= oldCount && sameIds(0, 0, oldCount)) {
        reportChanges(0, 0, oldCount);
        beginInsertRows({}, oldCount, newCount - 1);
        messages_.insert(messages_.end(), next.begin() + oldCount, next.end());
        // Appending shifts no existing message, so the new ids are added without rebuilding the
        // index.
        for (int i = oldCount; i < newCount; ++i)
            rowById_.insert(messages_[size_t(i)].id, i);
        endInsertRows();
        // The old last row now has a successor and may no longer end its group.
        emit dataChanged(index(oldCount - 1), index(oldCount - 1));
        return;
    }

    // General case: remove what went, then walk the new order inserting and moving.
    QSet<QString> nextIds;
    nextIds.reserve(newCount);
    for (const auto& m : next)
        nextIds.insert(m.id);
    // Goes from the back so that a removal does not shift the rows still to be checked, and takes
    // neighbouring rows out in one call: if rows 3 and 4 went, row is 4 and first becomes 3.
    for (int row = int(messages_.size()) - 1; row >= 0;) {
        if (nextIds.contains(messages_[size_t(row)].id)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !nextIds.contains(messages_[size_t(first - 1)].id))
            --first;
        beginRemoveRows({}, first, row);
        messages_.erase(messages_.begin() + first, messages_.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
    rebuildIndex();
    // Before step i, rows 0 to i - 1 already match the new list. From a, b, c to c, a, b, step 0
    // moves c from row 2 to row 0 and the other steps find their message in place.
    for (int i = 0; i < newCount; ++i) {
        const MessageEntity& wanted = next[size_t(i)];
        if (i < int(messages_.size()) && messages_[size_t(i)].id == wanted.id) {
            if (!(messages_[size_t(i)] == wanted)) {
                messages_[size_t(i)] = wanted;
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        const int at = rowById_.value(wanted.id, -1);
        if (at < 0) {
            beginInsertRows({}, i, i);
            messages_.insert(messages_.begin() + i, wanted);
            endInsertRows();
        } else {
            // The message is found below row i, as the rows above are settled, so the move goes
            // upwards and i is the final row.
            beginMoveRows({}, at, at, {}, i);
            MessageEntity moved = wanted;
            messages_.erase(messages_.begin() + at);
            messages_.insert(messages_.begin() + i, std::move(moved));
            endMoveRows();
        }
        // The next step looks up positions, and this insert or move has shifted them.
        rebuildIndex();
    }
    // Run and day flags depend on neighbours: let every row repaint.
    if (!messages_.empty())
        emit dataChanged(index(0), index(int(messages_.size()) - 1));
}

void ChatMessagesModel::setStreamingText(const QString& text)
{
    const bool had = !streamingText_.isEmpty();
    const bool has = !text.isEmpty();
    const int row = messageCount();
    if (had && !has) {
        // The text is cleared between the begin and end calls because rowCount depends on it.
        beginRemoveRows({}, row, row);
        streamingText_.clear();
        endRemoveRows();
    } else if (!had && has) {
        beginInsertRows({}, row, row);
        streamingText_ = text;
        endInsertRows();
    } else if (has && text != streamingText_) {
        streamingText_ = text;
        emit dataChanged(index(row), index(row));
    }
}

void ChatMessagesModel::setContext(const Context& context)
{
    if (context == context_)
        return;
    context_ = context;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}

QDate ChatMessagesModel::dayOf(const MessageEntity& message) const
{
    // The day is taken in the context's time zone: 23:30 UTC is already the next day at UTC+2.
    return message.sentAt.toDateTime().toTimeZone(context_.zone).date();
}

ChatItem ChatMessagesModel::itemAt(int row) const
{
    ChatItem item;
    // The streaming row ends up here too and gets a default item.
    if (row < 0 || row >= messageCount())
        return item;
    const MessageEntity& m = messageAt(row);
    const MessageEntity* prev = row > 0 ? &messageAt(row - 1) : nullptr;
    const MessageEntity* next = row + 1 < messageCount() ? &messageAt(row + 1) : nullptr;
    const QString& type = context_.conversationType;
    const bool analyst = type == QLatin1String("AI_ANALYST");
    const bool informer = type == QLatin1String("AI_INFORMER");
    const auto& me = context_.currentUserId;

    // Without a known user id, a message counts as one's own if it still has a temporary id.
    item.isMine = me ? m.senderId == *me : conventions::isTempId(m.id);
    item.day = dayOf(m);
    item.showDate = !prev || dayOf(*prev) != item.day;
    // A message that opens a day also opens a run, and this branch keeps the ones below from using
    // a null prev.
    if (item.showDate || !prev)
        item.showSenderName = true;
    else if (analyst)
        item.showSenderName = prev->isSystem != m.isSystem;
    else
        item.showSenderName = prev->isSystem || m.isSystem || prev->senderId != m.senderId;

    if (!next) {
        item.isLastInGroup = true;
    } else if (analyst) {
        // With the analyst, runs are split by isSystem alone and sender ids are ignored. In the
        // other chats below, a system message always stands by itself.
        item.isLastInGroup = next->isSystem != m.isSystem || dayOf(*next) != item.day;
    } else {
        item.isLastInGroup = next->isSystem || m.isSystem || next->senderId != m.senderId || dayOf(*next) != item.day;
    }

    if (!item.isMine) {
        // Outside groups each message of the other side carries the name; in a group just the
        // first of a run does.
        if (type != QLatin1String("GROUP"))
            item.senderName = context_.otherUserName;
        else if (item.showSenderName)
            item.senderName = m.senderName ? m.senderName : context_.otherUserName;
    }
    // Comes after the block above so that the bot's title replaces any name set there.
    if (m.isSystem && analyst)
        item.senderName = context_.aiAnalystTitle;
    else if (m.isSystem && informer)
        item.senderName = context_.informerTitle;

    // Differs from isMine for system messages in bot chats, which are not treated as the user's
    // even when the sender id matches.
    item.isMe = item.isMine && !(m.isSystem && (analyst || informer));
    item.isBotChat = isBotType(type);
    item.isSearchMatch =
        !context_.searchQuery.isEmpty() && !m.isSystem && m.content.toLower().contains(context_.searchQuery.toLower());
    item.isCurrentSearchMatch = context_.currentMatchId && *context_.currentMatchId == m.id;
    item.canReply = !m.isSystem;
    // Reads senderName, so it has to follow the blocks that fill it.
    item.replyLabel = item.isMine ? std::optional<QString>(context_.youLabel) : item.senderName;
    item.canEdit = item.isMine && !m.isSystem && !m.fileUrl;
    item.canReact = !m.isSystem;
    item.canCallBack = m.isSystem && !item.isMine && conventions::isMissedCallText(m.content, context_.missedCallText);
    item.kind = conventions::bubbleKindOf(m, item.isBotChat);
    return item;
}

}  // namespace zorva
