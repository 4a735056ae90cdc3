/*
 * A Qt list model that keeps a copy of one conversation's messages, or of one topic in it, in step
 * with a store and works out what each chat bubble needs. follow() connects to the store's
 * signals; inserts, changes and removals become small row edits, and cases that don't map directly
 * go through resync() and the diff in setMessages(). Three structures must move together:
 * messages_ holds the messages in separate vectors, rows_ one cache entry per message, and
 * serialById_ with firstSerial_ finds a row by id. itemAt() derives day, grouping and sender from
 * a row and its neighbours, and rowShape() caches part of that until dataChanged clears it.
 * Streaming text is an extra last row with no message or cache entry behind it.
 */
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"

#include "app/features/messenger/domain/messenger_store.h"

#include <QSet>

namespace zorva {

namespace {

bool isBotType(const QString& type)
{
    return type == QLatin1String("AI_ANALYST") || type == QLatin1String("AI_INFORMER");
}

}  // namespace

// Binary search over starts_, the first row of each run, then an offset inside that run. With
// starts 0, 50 and 114, row 60 falls in the run starting at 50, at offset 10. The row must be
// within the count; nothing checks it here.
MessageEntity& ChatMessagesModel::Runs::at(int row)
{
    if (runs_.size() == 1)
        return runs_.front()[size_t(row)];
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), row) - 1;
    const size_t run = size_t(it - starts_.begin());
    return runs_[run][size_t(row - *it)];
}

// Needed after an edit that shifts whole runs, since at() searches starts_. Runs of 20, 50 and 3
// messages give starts 0, 20 and 70 and a count of 73.
void ChatMessagesModel::Runs::restart()
{
    starts_.clear();
    int at = 0;
    for (const auto& run : runs_) {
        starts_.push_back(at);
        at += int(run.size());
    }
    count_ = at;
}

// An empty list leaves no run at all; append() and flat() allow for that.
void ChatMessagesModel::Runs::assign(std::vector<MessageEntity>&& list)
{
    runs_.clear();
    if (!list.empty())
        runs_.push_back(std::move(list));
    restart();
}

// The older messages become a run of their own, so the messages already held are not moved in
// memory and only the starts are recomputed.
void ChatMessagesModel::Runs::prepend(std::vector<MessageEntity>&& run)
{
    if (run.empty())
        return;
    runs_.insert(runs_.begin(), std::move(run));
    restart();
}

void ChatMessagesModel::Runs::append(const MessageEntity& message)
{
    // Never grow a full run: that would move all of it.
    if (runs_.empty() || runs_.back().size() == runs_.back().capacity()) {
        // The new run starts at the current count, which keeps starts_ right without restart().
        // Its reserved space lets at least 64 messages arrive before another run is opened.
        runs_.emplace_back().reserve(64);
        starts_.push_back(count_);
    }
    runs_.back().push_back(message);
    ++count_;
}

// Cuts from the back, so the starts of the runs that remain stay valid. With runs of 50 and 64,
// truncating to 40 drops the whole second run, then 10 messages of the first.
void ChatMessagesModel::Runs::truncate(int count)
{
    while (count_ > count) {
        std::vector<MessageEntity>& run = runs_.back();
        const int drop = std::min(count_ - count, int(run.size()));
        run.erase(run.end() - drop, run.end());
        count_ -= drop;
        if (run.empty()) {
            runs_.pop_back();
            starts_.pop_back();
        }
    }
}

// Merges the runs into one vector for edits in the middle. Callers move the result out and edit
// it, which leaves starts_ and count_ stale, so they must hand it back through assign() before
// using messages_ again. With no runs it creates one empty run, so front() is valid.
std::vector<MessageEntity>& ChatMessagesModel::Runs::flat()
{
    if (runs_.size() != 1) {
        std::vector<MessageEntity> all;
        all.reserve(size_t(count_));
        for (auto& run : runs_)
            std::move(run.begin(), run.end(), std::back_inserter(all));
        runs_.clear();
        runs_.push_back(std::move(all));
        restart();
    }
    return runs_.front();
}

ChatMessagesModel::ChatMessagesModel(QObject* parent) : QAbstractListModel(parent)
{
    // Every change that can alter a row's computed fields is reported as changed rows (the
    // neighbours of an inserted page included); their neighbours' shapes follow theirs.
    connect(this, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        // Clipped to rows_ because the streaming row also reports changes but has no entry there.
        // One row on each side is included: a change to rows 4 to 6 clears shapes 3 to 7.
        const int last = std::min(to.row() + 1, int(rows_.size()) - 1);
        for (int row = std::max(0, from.row() - 1); row <= last; ++row)
            rows_[size_t(row)].shapeKnown = false;
    });
}

// Computes the shape on first request and keeps it in the row's cache, even though the method is
// const. The streaming row and rows out of range give 0.
quint32 ChatMessagesModel::rowShape(int row) const
{
    if (row < 0 || row >= messageCount())
        return 0;
    const RowState& state = rows_[size_t(row)];
    if (!state.shapeKnown) {
        const ChatItem item = itemAt(row);
        const bool senderLine = item.senderName && !item.senderName->isEmpty();
        // The kind goes in from bit 8 upwards, so kind 3 adds 0x300; flag constants must stay
        // below that bit or they would mix with it.
        state.shape = (item.showDate ? kShapeDate : 0u) | (item.showSenderName ? kShapeShowsSender : 0u)
            | (item.isLastInGroup ? kShapeLastInGroup : 0u) | (item.isMe ? kShapeMe : 0u)
            | (item.isMine ? kShapeMine : 0u) | (senderLine ? kShapeHasSenderName : 0u) | (quint32(item.kind) << 8);
        state.shapeKnown = true;
    }
    return state.shape;
}

// Drops only the sizes; the cached day and shape stay valid.
void ChatMessagesModel::forgetRowSizes() const
{
    for (const RowState& state : rows_)
        state.size = RowSize{};
}

int ChatMessagesModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The streaming row counts only while its text is not empty, so streamingText_ may change
    // between empty and filled only inside begin/end row calls.
    return messageCount() + (streamingText_.isEmpty() ? 0 : 1);
}

QVariant ChatMessagesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Must come before messageAt(), as this row has no message.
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

// Ids map to serials, not rows, so adding a page in front needs no renumbering. After 50 messages
// with serials 0 to 49, prepending 20 makes firstSerial_ -20, and the id with serial 0 is now
// found at row 20. Returns -1 for an unknown id.
int ChatMessagesModel::rowOfId(const QString& id) const
{
    const auto it = serialById_.constFind(id);
    if (it == serialById_.cend())
        return -1;
    const qint64 row = *it - firstSerial_;
    return row >= 0 && row < qint64(messages_.size()) ? int(row) : -1;
}

// Starts the serials again at 0, so serial and row are equal. Required after edits in the middle,
// where the serials behind the edit no longer match their rows.
void ChatMessagesModel::rebuildIndex()
{
    serialById_.clear();
    serialById_.reserve(qsizetype(messages_.size()));
    firstSerial_ = 0;
    for (int i = 0; i < int(messages_.size()); ++i)
        serialById_.insert(messages_.at(i).id, i);
}

// Takes over the vector only when the model is empty; otherwise as_const picks the overload that
// compares and leaves the list untouched.
void ChatMessagesModel::setMessages(std::vector<MessageEntity>&& next)
{
    if (!messages_.empty())
        return setMessages(std::as_const(next));
    if (next.empty())
        return;
    beginInsertRows({}, 0, int(next.size()) - 1);
    messages_.assign(std::move(next));
    rows_.clear();
    for (int i = 0; i < messages_.size(); ++i)
        rows_.push_back(freshRow());
    rebuildIndex();
    endInsertRows();
}

void ChatMessagesModel::setMessages(const std::vector<MessageEntity>& next)
{
    if (messages_.empty()) {
        if (next.empty())
            return;
        beginInsertRows({}, 0, int(next.size()) - 1);
        messages_.assign(std::vector<MessageEntity>(next));
        rows_.clear();
        for (size_t i = 0; i < next.size(); ++i)
            rows_.push_back(freshRow());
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
            if (messages_.at(oldFrom + i).id != next[size_t(newFrom + i)].id)
                return false;
        return true;
    };
    // Takes over changed messages and reports neighbouring ones as one range. The loop runs one
    // step past the end to flush an open range: if rows 3 to 5 of 6 differ, step 6 emits 3 to 5.
    auto reportChanges = [&](int oldFrom, int newFrom, int count) {
        int first = -1;
        for (int i = 0; i <= count; ++i) {
            const bool differs = i < count && !(messages_.at(oldFrom + i) == next[size_t(newFrom + i)]);
            if (differs) {
                messages_.at(oldFrom + i) = next[size_t(newFrom + i)];
                rows_[size_t(oldFrom + i)] = freshRow();
                if (first < 0)
                    first = oldFrom + i;
            } else if (first >= 0) {
                emit dataChanged(index(first), index(oldFrom + i - 1));
                first = -1;
            }
        }
    };
    // Compares the old ids with the tail of the new list. Equal lengths also land here with
    // nothing added, so the append path below always has at least one new row.
    if (newCount >= oldCount && sameIds(0, newCount - oldCount, oldCount)) {
        const int added = newCount - oldCount;
        // Runs before the insert, while old rows still have their old numbers.
        reportChanges(0, added, oldCount);
        if (added > 0) {
            beginInsertRows({}, 0, added - 1);
            messages_.prepend(std::vector<MessageEntity>(next.begin(), next.begin() + added));
            // Goes backwards so that serials fall towards row 0. Three messages added before
            // serial 0 get -1, -2 and -3, the last one at row 0.
            for (int i = added - 1; i >= 0; --i) {
                rows_.push_front(freshRow());
                serialById_.insert(next[size_t(i)].id, --firstSerial_);
            }
            endInsertRows();
            // The neighbour of the old first row changed: its day label and run flags.
            emit dataChanged(index(added), index(added));
        }
        return;
    }
    if (newCount >= oldCount && sameIds(0, 0, oldCount)) {
        reportChanges(0, 0, oldCount);
        beginInsertRows({}, oldCount, newCount - 1);
        for (int i = oldCount; i < newCount; ++i)
            messages_.append(next[size_t(i)]);
        for (int i = oldCount; i < newCount; ++i) {
            rows_.push_back(freshRow());
            serialById_.insert(messages_.at(i).id, firstSerial_ + i);
        }
        endInsertRows();
        // The old last row now has a successor, so it may no longer end its group.
        emit dataChanged(index(oldCount - 1), index(oldCount - 1));
        return;
    }

    // General case: remove what went, then walk the new order inserting and moving.
    QSet<QString> nextIds;
    nextIds.reserve(newCount);
    for (const auto& m : next)
        nextIds.insert(m.id);
    // Works from the end, so the rows still to be checked keep their numbers. Adjacent rows that
    // went are removed as one range.
    for (int row = int(messages_.size()) - 1; row >= 0;) {
        if (nextIds.contains(messages_.at(row).id)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !nextIds.contains(messages_.at(first - 1).id))
            --first;
        beginRemoveRows({}, first, row);
        std::vector<MessageEntity> list = std::move(messages_.flat());
        list.erase(list.begin() + first, list.begin() + row + 1);
        messages_.assign(std::move(list));
        rows_.erase(rows_.begin() + first, rows_.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
    // The removals above leave serialById_ alone, and the walk below looks rows up by id.
    rebuildIndex();
    // After step i, rows 0 to i match the new list. With unique ids, a message found elsewhere
    // therefore lies further down and only moves up. Turning A, B, C into C, A, B takes one move,
    // from row 2 to row 0; A and B then match.
    for (int i = 0; i < newCount; ++i) {
        const MessageEntity& wanted = next[size_t(i)];
        if (i < int(messages_.size()) && messages_.at(i).id == wanted.id) {
            if (!(messages_.at(i) == wanted)) {
                messages_.at(i) = wanted;
                rows_[size_t(i)] = freshRow();
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        const int at = rowOfId(wanted.id);
        if (at < 0) {
            beginInsertRows({}, i, i);
            std::vector<MessageEntity> list = std::move(messages_.flat());
            list.insert(list.begin() + i, wanted);
            messages_.assign(std::move(list));
            rows_.insert(rows_.begin() + i, freshRow());
            endInsertRows();
        } else {
            beginMoveRows({}, at, at, {}, i);
            // Takes the new version, so a message that moved and changed is updated in the same
            // step.
            MessageEntity moved = wanted;
            std::vector<MessageEntity> list = std::move(messages_.flat());
            list.erase(list.begin() + at);
            list.insert(list.begin() + i, std::move(moved));
            messages_.assign(std::move(list));
            rows_.erase(rows_.begin() + at);
            rows_.insert(rows_.begin() + i, freshRow());
            endMoveRows();
        }
        // The next rowOfId() needs rows as they are after this step.
        rebuildIndex();
    }
    // Run and day flags depend on neighbours: let every row repaint.
    if (!messages_.empty())
        emit dataChanged(index(0), index(int(messages_.size()) - 1));
}

// Switches the model to another conversation or topic. The old connections go first, otherwise
// signals would be handled twice or come from a previous store. The closing resync() turns the
// current rows into the new ones by the usual diff.
void ChatMessagesModel::follow(const MessengerStore& store, const QString& conversationId,
                               std::optional<QString> topicId)
{
    for (const QMetaObject::Connection& c : std::as_const(storeConnections_))
        disconnect(c);
    storeConnections_.clear();
    store_ = &store;
    conversationId_ = conversationId;
    topicId_ = std::move(topicId);
    storeConnections_ << connect(&store, &MessengerStore::messagesReset, this, [this](const QString& c) {
        if (c == conversationId_)
            resync();
    });
    storeConnections_ << connect(&store, &MessengerStore::messagesInserted, this, &ChatMessagesModel::onStoreInserted);
    storeConnections_ << connect(&store, &MessengerStore::messageChanged, this, &ChatMessagesModel::onStoreChanged);
    storeConnections_ << connect(&store, &MessengerStore::messagesRemoved, this, &ChatMessagesModel::onStoreRemoved);
    resync();
}

// Reads the conversation again from the store, filtered when a topic is set, and lets
// setMessages() find the differences. This is the fallback when a signal can't be applied to
// single rows.
void ChatMessagesModel::resync()
{
    if (!store_)
        return;
    const std::vector<MessageEntity>& all = store_->messages(conversationId_);
    if (!topicId_)
        return setMessages(all);
    std::vector<MessageEntity> shown;
    for (const MessageEntity& m : all)
        if (shows(m))
            shown.push_back(m);
    setMessages(std::move(shown));
}

// Copies the new messages that are shown here and finds their place. Without a topic, store rows
// and model rows are the same numbers.
void ChatMessagesModel::onStoreInserted(const QString& conversationId, int first, int last)
{
    if (conversationId != conversationId_ || !store_)
        return;
    const std::vector<MessageEntity>& all = store_->messages(conversationId_);
    std::vector<MessageEntity> run;
    for (int row = first; row <= last; ++row)
        if (shows(all[size_t(row)]))
            run.push_back(all[size_t(row)]);
    if (run.empty())
        return;
    if (!topicId_)
        return insertRows(first, std::move(run));
    // Shown before the first later message that is shown.
    for (int row = last + 1; row < int(all.size()); ++row)
        if (shows(all[size_t(row)])) {
            // If the store holds A, X, B, C with X new and B outside the topic, the search skips
            // B, finds C at model row 1 and inserts X there.
            const int at = rowOfId(all[size_t(row)].id);
            if (at < 0)
                return resync();
            return insertRows(at, std::move(run));
        }
    insertRows(messageCount(), std::move(run));
}

void ChatMessagesModel::onStoreChanged(const QString& conversationId, int row)
{
    if (conversationId != conversationId_ || !store_)
        return;
    const MessageEntity& m = store_->messages(conversationId_)[size_t(row)];
    // Topic rows differ from store rows, so the message is looked up by id.
    const int at = topicId_ ? rowOfId(m.id) : row;
    if (topicId_ && at < 0 && !shows(m))
        return;
    // Covers a message that has entered or left the topic, and a row the model doesn't have.
    if (at < 0 || at >= messageCount() || !shows(m))
        return resync();
    const QString oldId = messages_.at(at).id;
    if (oldId != m.id) {
        if (topicId_)
            return resync();
        // A message may change its id in place. The new id takes over the serial, so the row is
        // found without rebuilding the index.
        const qint64 serial = serialById_.take(oldId);
        serialById_.insert(m.id, serial);
    }
    messages_.at(at) = m;
    rows_[size_t(at)] = freshRow();
    emit dataChanged(index(at), index(at));
}

void ChatMessagesModel::onStoreRemoved(const QString& conversationId, int first, int last)
{
    if (conversationId != conversationId_)
        return;
    // The rows of a topic are not the store's rows: find out by id which went.
    if (topicId_ || last >= messageCount())
        return resync();
    removeRows(first, last);
}

// Expects a run that is not empty. Appending and prepending only extend the serial range at one
// end; an insert in the middle flattens the runs and rebuilds the index, so it costs time in
// proportion to the whole list.
void ChatMessagesModel::insertRows(int at, std::vector<MessageEntity>&& run)
{
    const int count = int(run.size());
    const int oldCount = messageCount();
    if (oldCount == 0)
        return setMessages(std::move(run));
    beginInsertRows({}, at, at + count - 1);
    if (at == oldCount) {
        for (MessageEntity& m : run) {
            // The serial is taken before append(), when the size still equals the new message's
            // row.
            serialById_.insert(m.id, firstSerial_ + messages_.size());
            messages_.append(m);
            rows_.push_back(freshRow());
        }
    } else if (at == 0) {
        for (int i = count - 1; i >= 0; --i) {
            // Ids are read here because prepend() below moves the run away.
            serialById_.insert(run[size_t(i)].id, --firstSerial_);
            rows_.push_front(freshRow());
        }
        messages_.prepend(std::move(run));
    } else {
        std::vector<MessageEntity> list = std::move(messages_.flat());
        list.insert(list.begin() + at, std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
        messages_.assign(std::move(list));
        for (int i = 0; i < count; ++i)
            rows_.insert(rows_.begin() + at, freshRow());
        rebuildIndex();
    }
    endInsertRows();
    touchRows(at, at + count - 1);
}

// Removing at the end leaves the other serials right, so only the removed ids are dropped;
// elsewhere the index is rebuilt.
void ChatMessagesModel::removeRows(int first, int last)
{
    beginRemoveRows({}, first, last);
    // Needs the messages, so it comes before they are cut.
    for (int row = first; row <= last; ++row)
        serialById_.remove(messages_.at(row).id);
    if (last == messageCount() - 1) {
        messages_.truncate(first);
    } else {
        std::vector<MessageEntity> list = std::move(messages_.flat());
        list.erase(list.begin() + first, list.begin() + last + 1);
        messages_.assign(std::move(list));
        rebuildIndex();
    }
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
    // An empty range, which makes touchRows() report the two rows that now meet. After removing
    // rows 3 to 5 these are 2 and 3.
    touchRows(first, first - 1);
}

// Reports the rows just outside the range, where they exist, because their day label and grouping
// depend on what is next to them.
void ChatMessagesModel::touchRows(int first, int last)
{
    if (first > 0)
        emit dataChanged(index(first - 1), index(first - 1));
    if (last + 1 < messageCount())
        emit dataChanged(index(last + 1), index(last + 1));
}

// Going from empty to filled inserts the row, the reverse removes it, and other changes only
// repaint it. Setting the same text again emits nothing.
void ChatMessagesModel::setStreamingText(const QString& text)
{
    const bool had = !streamingText_.isEmpty();
    const bool has = !text.isEmpty();
    const int row = messageCount();
    if (had && !has) {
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
    if (context.zone != context_.zone) {
        // Cached days belong to the old zone; dayOfRow() fills them in again when asked.
        for (const RowState& r : rows_)
            r.day = QDate();
        // An empty span matches no timestamp, so dayOf() can't return a date from the old zone.
        daySpanStart_ = daySpanEnd_ = 0;
    }
    context_ = context;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}

// Remembers the last day found as a half-open span of milliseconds, so neighbouring messages of
// the same day skip the time zone conversion.
QDate ChatMessagesModel::dayOf(const MessageEntity& message) const
{
    const qint64 ms = message.sentAt.millisecondsSinceEpoch();
    if (daySpanDate_.isValid() && ms >= daySpanStart_ && ms < daySpanEnd_)
        return daySpanDate_;
    const QDate day = message.sentAt.toDateTime().toTimeZone(context_.zone).date();
    daySpanDate_ = day;
    daySpanStart_ = day.startOfDay(context_.zone).toMSecsSinceEpoch();
    // Asks for the start of the next day instead of adding 24 hours, since a day with a clock
    // change is shorter or longer.
    daySpanEnd_ = day.addDays(1).startOfDay(context_.zone).toMSecsSinceEpoch();
    return day;
}

QDate ChatMessagesModel::dayOfRow(int row) const
{
    const RowState& state = rows_[size_t(row)];
    if (!state.day.isValid())
        state.day = dayOf(messages_[row]);
    return state.day;
}

// Builds the display data for one message row; the streaming row and rows out of range get a
// default item. Later fields use earlier ones, so the order matters.
ChatItem ChatMessagesModel::itemAt(int row) const
{
    ChatItem item;
    if (row < 0 || row >= messageCount())
        return item;
    const MessageEntity& m = messageAt(row);
    const MessageEntity* prev = row > 0 ? &messageAt(row - 1) : nullptr;
    const MessageEntity* next = row + 1 < messageCount() ? &messageAt(row + 1) : nullptr;
    const QString& type = context_.conversationType;
    const bool analyst = type == QLatin1String("AI_ANALYST");
    const bool informer = type == QLatin1String("AI_INFORMER");
    const auto& me = context_.currentUserId;

    // With no known user, a temporary id marks the message as one's own.
    item.isMine = me ? m.senderId == *me : conventions::isTempId(m.id);
    item.day = dayOfRow(row);
    item.showDate = !prev || dayOfRow(row - 1) != item.day;
    // The first row always shows its date and name, so prev is set in the branches below. Analyst
    // chats group by isSystem alone; elsewhere a system message never joins a group.
    if (item.showDate || !prev)
        item.showSenderName = true;
    else if (analyst)
        item.showSenderName = prev->isSystem != m.isSystem;
    else
        item.showSenderName = prev->isSystem || m.isSystem || prev->senderId != m.senderId;

    // Mirrors the showSenderName rule seen from the next row: a group ends exactly where the next
    // message would show its name. Both must change together. The streaming row doesn't count as
    // next.
    if (!next) {
        item.isLastInGroup = true;
    } else if (analyst) {
        item.isLastInGroup = next->isSystem != m.isSystem || dayOfRow(row + 1) != item.day;
    } else {
        item.isLastInGroup =
            next->isSystem || m.isSystem || next->senderId != m.senderId || dayOfRow(row + 1) != item.day;
    }

    if (!item.isMine) {
        if (type != QLatin1String("GROUP"))
            item.senderName = context_.otherUserName;
        else if (item.showSenderName)
            item.senderName = m.senderName ? m.senderName : context_.otherUserName;
    }
    // Replaces any name chosen above, also for messages that count as one's own.
    if (m.isSystem && analyst)
        item.senderName = context_.aiAnalystTitle;
    else if (m.isSystem && informer)
        item.senderName = context_.informerTitle;

    // A system message in an analyst or informer chat may carry the user's own sender id; isMine
    // is then true, but isMe is false.
    item.isMe = item.isMine && !(m.isSystem && (analyst || informer));
    item.tooLongToSend = store_ && store_->sendFailure(m.id) == MessengerStore::SendFailure::TooLong;
    item.isBotChat = isBotType(type);
    item.isSearchMatch =
        !context_.searchQuery.isEmpty() && !m.isSystem && m.content.toLower().contains(context_.searchQuery.toLower());
    item.isCurrentSearchMatch = context_.currentMatchId && *context_.currentMatchId == m.id;
    item.canReply = !m.isSystem;
    // Reads senderName, so it must follow the title overrides above.
    item.replyLabel = item.isMine ? std::optional<QString>(context_.youLabel) : item.senderName;
    item.canEdit = item.isMine && !m.isSystem && !m.fileUrl;
    item.canReact = !m.isSystem;
    item.canCallBack = m.isSystem && !item.isMine && conventions::isMissedCallText(m.content, context_.missedCallText);
    // Needs isBotChat, which is set above.
    item.kind = conventions::bubbleKindOf(m, item.isBotChat);
    return item;
}

}  // namespace zorva
