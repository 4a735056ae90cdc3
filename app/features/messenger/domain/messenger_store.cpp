/*
 * Applies writes to the conversation list and the per-conversation message lists, comparing old
 * and new content to find the narrowest signal that describes the change. A write that alters a
 * message list also brings that conversation's index (ids, mesh count, temp count) and the
 * messages revision up to date before it emits, so a slot that reads the store from inside a
 * signal finds all of them in agreement. Conversation rows are found through a hash that writers
 * only mark stale and that the next look-up rebuilds.
 */
#include "app/features/messenger/domain/messenger_store.h"

#include "app/core/utils/async.h"
#include "app/features/messenger/domain/message_conventions.h"

#include <QStringList>

#include <algorithm>
#include <iterator>
#include <memory>

namespace zorva {

// A sign of 1 counts a message in, -1 takes the same message out again. The counters stay right
// only if the message taken out is the one that was counted, with the same id and transport.
void MessengerStore::Index::add(const MessageEntity& message, int sign)
{
    if (sign > 0)
        ids.insert(message.id);
    else
        ids.remove(message.id);
    mesh += message.transport == QLatin1String("mesh") ? sign : 0;
    temps += conventions::isTempId(message.id) ? sign : 0;
}

// Counts from the stored list, so it has to run after the new vector is in place. Callers use it
// when a list is swapped as a whole; single rows go through Index::add instead.
void MessengerStore::reindex(const QString& conversationId)
{
    Index& index = index_[conversationId];
    index = Index{};
    const std::vector<MessageEntity>& list = messages(conversationId);
    index.ids.reserve(qsizetype(list.size()));
    for (const MessageEntity& m : list)
        index.add(m, 1);
}

const MessengerStore::Index* MessengerStore::indexOf(const QString& conversationId) const
{
    // A find rather than operator[], so asking about an unknown conversation adds no index entry.
    const auto it = index_.find(conversationId);
    return it == index_.end() ? nullptr : &it->second;
}

bool MessengerStore::containsMessage(const QString& conversationId, const QString& messageId) const
{
    const Index* index = indexOf(conversationId);
    return index && index->ids.contains(messageId);
}

bool MessengerStore::hasMeshMessages(const QString& conversationId) const
{
    const Index* index = indexOf(conversationId);
    return index && index->mesh > 0;
}

bool MessengerStore::hasTempMessages(const QString& conversationId) const
{
    const Index* index = indexOf(conversationId);
    return index && index->temps > 0;
}

const std::vector<MessageEntity>& MessengerStore::messages(const QString& conversationId) const
{
    // Gives a missing conversation something to refer to after the call returns. A reference
    // obtained this way stays on the empty list even if messages are stored for that conversation
    // later, so fetch it again after a write.
    static const std::vector<MessageEntity> kEmpty;
    const auto it = messages_.find(conversationId);
    return it == messages_.end() ? kEmpty : it->second;
}

QStringList MessengerStore::conversationIdsWithMessages() const
{
    // Goes by entries, not by content: a conversation whose stored list is empty is included, just
    // as hasMessages answers true for it.
    QStringList ids;
    for (const auto& [id, list] : messages_)
        ids << id;
    return ids;
}

int MessengerStore::conversationRow(const QString& conversationId) const
{
    // Inserting into the hash overwrites, so filling it from the bottom leaves the lowest row for
    // a repeated id: for ids a, b, a the entry for a is first 2, then 0.
    if (!rowByIdValid_) {
        rowById_.clear();
        rowById_.reserve(qsizetype(conversations_.size()));
        // The first row of an id wins, as a scan from the top would find it.
        for (int row = int(conversations_.size()) - 1; row >= 0; --row)
            rowById_.insert(conversations_[size_t(row)].id, row);
        rowByIdValid_ = true;
    }
    return rowById_.value(conversationId, -1);
}

int MessengerStore::messageRow(const QString& conversationId, const QString& messageId) const
{
    // An unknown conversation yields the empty list here and falls through to -1.
    const std::vector<MessageEntity>& list = messages(conversationId);
    // Newest last, and changes mostly touch recent messages.
    for (int row = int(list.size()) - 1; row >= 0; --row)
        if (list[size_t(row)].id == messageId)
            return row;
    return -1;
}

void MessengerStore::setConversations(std::vector<ConversationEntity> conversations)
{
    // One pass: the rows as they were with the changed ones noted, or the first row that is not.
    bool sameRows = conversations.size() == conversations_.size();
    // Only meaningful while sameRows holds. With old rows a, b, c, a new list a, b', c gives {1},
    // while b, a, c already differs in id at row 0 and ends as a reset.
    std::vector<int> changed;
    for (std::size_t row = 0; sameRows && row < conversations.size(); ++row) {
        const ConversationEntity& now = conversations[row];
        const ConversationEntity& was = conversations_[row];
        if (now.id != was.id)
            sameRows = false;
        else if (!(now == was))
            changed.push_back(int(row));
    }
    if (sameRows && changed.empty()) {
        disposeOffUiThread(std::move(conversations));
        return;
    }
    ++conversationsRevision_;
    if (!sameRows) {
        // Swapping instead of assigning leaves the old records in the parameter, which is then
        // handed over for disposal rather than destroyed inside this assignment.
        std::swap(conversations_, conversations);
        rowByIdValid_ = false;
        disposeOffUiThread(std::move(conversations));
        emit conversationsReset();
        return;
    }
    // A reload mostly repeats what is shown: only the changed records are taken, and the rows by
    // id stay valid.
    for (int row : changed)
        std::swap(conversations_[size_t(row)], conversations[size_t(row)]);
    // By now the parameter holds the old versions of the changed rows and the unused duplicates of
    // the others.
    disposeOffUiThread(std::move(conversations));
    if (changed.size() == 1)
        emit conversationChanged(changed.front());
    else
        emit conversationsChanged(changed);
}

void MessengerStore::disposeOffUiThread(std::vector<ConversationEntity> conversations)
{
    // Freeing thousands of records and their texts is work the UI thread need not wait for; the
    // texts' counts are atomic, so copies held elsewhere stay safe.
    if (conversations.size() < kDisposeOffUiThreadFrom)
        return;
    // Held through a shared pointer, so copying the callable copies a pointer and not the records.
    auto doomed = std::make_shared<std::vector<ConversationEntity>>(std::move(conversations));
    startOffUiThread([doomed]() mutable { doomed.reset(); });
}

void MessengerStore::replaceConversation(int row, ConversationEntity conversation, int to)
{
    // Both positions must already exist, since a replacement never changes the length; anything
    // else is ignored without a signal.
    if (row < 0 || row >= int(conversations_.size()) || to < 0 || to >= int(conversations_.size()))
        return;
    if (row == to && conversations_[size_t(row)] == conversation)
        return;
    // Rows by id stay as they are while a conversation changes in place under the same id.
    if (row != to || conversations_[size_t(row)].id != conversation.id)
        rowByIdValid_ = false;
    conversations_[size_t(row)] = std::move(conversation);
    // The new record is written at its old row first and then rotated into place. Moving row 3 to
    // 0 turns a, b, c, d' into d', a, b, c; moving row 0 to 2 turns a', b, c, d into b, c, a', d.
    // Rows outside the span between the two stay put.
    const auto at = [this](int i) { return conversations_.begin() + i; };
    if (to < row)
        std::rotate(at(to), at(row), at(row + 1));
    else if (to > row)
        std::rotate(at(row), at(row + 1), at(to + 1));
    ++conversationsRevision_;
    if (row == to)
        emit conversationChanged(row);
    else
        emit conversationMoved(row, to);
}

void MessengerStore::setMessages(const QString& conversationId, std::vector<MessageEntity> next)
{
    const auto it = messages_.find(conversationId);
    if (it == messages_.end() || it->second.empty() || next.empty()) {
        // An empty list over a stored empty one changes nothing. For a conversation with no entry
        // yet, an empty list is still stored and reported, and from then on hasMessages is true.
        if (it != messages_.end() && it->second == next)
            return;
        messages_[conversationId] = std::move(next);
        reindex(conversationId);
        ++messagesRevision_;
        emit messagesReset(conversationId);
        return;
    }
    std::vector<MessageEntity>& list = it->second;
    if (list == next)
        return;
    // The rows kept in place: a common run of ids at the front and one at the end.
    const int oldCount = int(list.size());
    const int newCount = int(next.size());
    const int common = std::min(oldCount, newCount);
    int head = 0;
    while (head < common && list[size_t(head)].id == next[size_t(head)].id)
        ++head;
    // The limit keeps a row from being counted at both ends. For 1, 2 becoming 1, 2' the head is
    // already 2; an unlimited tail would add 2 more, and the sum would no longer equal common,
    // turning a change in place into a reset.
    int tail = 0;
    while (tail < common - head && list[size_t(oldCount - 1 - tail)].id == next[size_t(newCount - 1 - tail)].id)
        ++tail;
    // True when the shorter list is fully covered by the two runs. From 1, 2, 4 to 1, 2, 3, 4 the
    // head is 2 and the tail 1, which makes 3, the shorter length. From 1, 2, 3 to 1, 5, 3 they
    // make only 2 of 3.
    const bool oneBlock = head + tail == common;
    std::vector<int> changed;  // rows of the new list
    if (oneBlock) {
        for (int row = 0; row < head; ++row)
            if (!(list[size_t(row)] == next[size_t(row)]))
                changed.push_back(row);
        // Tail rows may have shifted, so they are paired by distance from the end and noted under
        // their new row number. This has to happen before the old list is overwritten below.
        for (int i = 1; i <= tail; ++i)
            if (!(list[size_t(oldCount - i)] == next[size_t(newCount - i)]))
                changed.push_back(newCount - i);
    }
    list = std::move(next);
    reindex(conversationId);
    ++messagesRevision_;
    if (!oneBlock) {
        emit messagesReset(conversationId);
        return;
    }
    // The structural signal comes before the row changes, because those rows are numbered in the
    // new list. Two older messages in front of three give head 0 and tail 3, so rows 0 to 1 are
    // inserted.
    if (newCount > oldCount)
        emit messagesInserted(conversationId, head, head + newCount - oldCount - 1);
    else if (oldCount > newCount)
        emit messagesRemoved(conversationId, head, head + oldCount - newCount - 1);
    for (int row : changed)
        emit messageChanged(conversationId, row);
}

void MessengerStore::appendMessage(const QString& conversationId, MessageEntity message)
{
    std::vector<MessageEntity>& list = messages_[conversationId];
    insertMessage(conversationId, int(list.size()), std::move(message));
}

void MessengerStore::insertMessage(const QString& conversationId, int row, MessageEntity message)
{
    std::vector<MessageEntity>& list = messages_[conversationId];
    // A row out of range lands at the nearest end instead of being refused, unlike in
    // replaceMessage. An id already listed is not looked for; containsMessage can answer that
    // beforehand.
    row = std::clamp(row, 0, int(list.size()));
    // Indexed before the insertion moves the message's contents away.
    index_[conversationId].add(message, 1);
    list.insert(list.begin() + row, std::move(message));
    ++messagesRevision_;
    emit messagesInserted(conversationId, row, row);
}

void MessengerStore::replaceMessage(const QString& conversationId, int row, MessageEntity message)
{
    std::vector<MessageEntity>& list = messages_[conversationId];
    if (row < 0 || row >= int(list.size()) || list[row] == message)
        return;
    Index& index = index_[conversationId];
    // Old out first, then new in: when both carry the same id, the reverse order would leave that
    // id missing from the index.
    index.add(list[row], -1);
    index.add(message, 1);
    list[row] = std::move(message);
    ++messagesRevision_;
    emit messageChanged(conversationId, row);
}

// The row that ends a block is tested again as the next candidate, so `drop` should give the same
// answer each time it sees a message. Even when nothing is left, the conversation keeps its empty
// list.
int MessengerStore::removeMessages(const QString& conversationId, const std::function<bool(const MessageEntity&)>& drop)
{
    const auto it = messages_.find(conversationId);
    if (it == messages_.end())
        return 0;
    std::vector<MessageEntity>& list = it->second;
    int removed = 0;
    // From the end, one block of neighbouring rows at a time, so each signal's rows are still
    // rows of the list as its listener has it.
    for (int last = int(list.size()) - 1; last >= 0;) {
        if (!drop(list[size_t(last)])) {
            --last;
            continue;
        }
        // With rows a, X, X, b, X and X to be dropped, row 4 goes first, then rows 1 to 2: two
        // signals, two revisions, and 3 as the answer.
        int first = last;
        while (first > 0 && drop(list[size_t(first - 1)]))
            --first;
        Index& index = index_[conversationId];
        for (int row = first; row <= last; ++row)
            index.add(list[size_t(row)], -1);
        list.erase(list.begin() + first, list.begin() + last + 1);
        removed += last - first + 1;
        ++messagesRevision_;
        emit messagesRemoved(conversationId, first, last);
        last = first - 1;
    }
    return removed;
}

void MessengerStore::keepNewestMessages(const QString& conversationId, int count)
{
    const auto it = messages_.find(conversationId);
    if (it == messages_.end())
        return;
    // Erases the entry itself, so hasMessages turns false, which removing every row through
    // removeMessages does not do.
    if (count <= 0) {
        messages_.erase(it);
        index_.erase(conversationId);
        ++messagesRevision_;
        emit messagesReset(conversationId);
        return;
    }
    std::vector<MessageEntity>& list = it->second;
    // With 120 loaded and 50 to keep this is 70, and rows 0 to 69 are reported gone.
    const int dropped = int(list.size()) - count;
    if (dropped <= 0)
        return;
    // A new vector, so the old one's whole buffer goes (erasing would keep its capacity).
    std::vector<MessageEntity> kept(std::make_move_iterator(list.end() - count), std::make_move_iterator(list.end()));
    list = std::move(kept);
    reindex(conversationId);
    ++messagesRevision_;
    emit messagesRemoved(conversationId, 0, dropped - 1);
}

std::optional<MessengerStore::SendFailure> MessengerStore::sendFailure(const QString& messageId) const
{
    const auto it = sendFailures_.find(messageId);
    return it == sendFailures_.end() ? std::nullopt : std::optional<SendFailure>(it->second);
}

void MessengerStore::setSendFailure(const QString& conversationId, const QString& messageId, SendFailure failure)
{
    const auto it = sendFailures_.find(messageId);
    if (it != sendFailures_.end() && it->second == failure)
        return;
    // Stored by message id whether or not the message is loaded; without a row only the revision
    // tells of it. Marks outlive the removal of their message and go only in clear().
    sendFailures_[messageId] = failure;
    ++messagesRevision_;
    if (const int row = messageRow(conversationId, messageId); row >= 0)
        emit messageChanged(conversationId, row);
}

void MessengerStore::clear()
{
    // Taken before the map is emptied, since the resets below need the ids. Those signals wait
    // until everything is cleared, so the first slot to run already finds an empty store.
    const QStringList ids = conversationIdsWithMessages();
    messages_.clear();
    sendFailures_.clear();
    index_.clear();
    conversations_.clear();
    rowByIdValid_ = false;
    ++messagesRevision_;
    ++conversationsRevision_;
    for (const QString& id : ids)
        emit messagesReset(id);
    emit conversationsReset();
}

}  // namespace zorva
