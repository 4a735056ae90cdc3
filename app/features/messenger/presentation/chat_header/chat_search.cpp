/*
 * Finds the messages that contain a text and steps through the hits. perform stores them as
 * ascending indexes into the list it is given and starts at the last; goToOlder and goToNewer move
 * from there. Listeners get changed before scrollTo_ runs. The indexes fit only that list, so a
 * changed list needs a new perform.
 */
#include "app/features/messenger/presentation/chat_header/chat_search.h"

namespace zorva {

ChatSearch::ChatSearch(std::function<void(int)> scrollTo, QObject* parent)
    : QObject(parent), scrollTo_(std::move(scrollTo))
{
}

QString ChatSearch::counter() const
{
    if (matches_.empty())
        return {};
    const int n = int(matches_.size());
    // Counts from the last hit: with 5 hits, current_ 4 gives 1/5 and current_ 0 gives 5/5.
    return QString::number(n - current_) + QLatin1Char('/') + QString::number(n);
}

void ChatSearch::reset(bool active)
{
    active_ = active;
    query_.clear();
    matches_.clear();
    current_ = -1;
    emit changed();
}

void ChatSearch::enter() { reset(true); }

void ChatSearch::exit() { reset(false); }

void ChatSearch::perform(const QString& text, const std::vector<MessageEntity>& messages)
{
    const QString q = text.trimmed();
    if (q.isEmpty()) {
        query_.clear();
        matches_.clear();
        current_ = -1;
        emit changed();
        return;
    }
    std::vector<int> found;
    for (int i = 0; i < int(messages.size()); ++i) {
        const MessageEntity& m = messages[size_t(i)];
        if (!m.isSystem && m.content.contains(q, Qt::CaseInsensitive))
            found.push_back(i);
    }
    query_ = text;
    matches_ = std::move(found);
    // Without hits this is -1, the same as after reset.
    current_ = int(matches_.size()) - 1;
    emit changed();
    if (!matches_.empty() && scrollTo_)
        scrollTo_(matches_.back());
}

void ChatSearch::goToOlder()
{
    if (!canGoOlder())
        return;
    --current_;
    emit changed();
    if (scrollTo_)
        scrollTo_(matches_[size_t(current_)]);
}

void ChatSearch::goToNewer()
{
    if (!canGoNewer())
        return;
    ++current_;
    emit changed();
    if (scrollTo_)
        scrollTo_(matches_[size_t(current_)]);
}

}  // namespace zorva
