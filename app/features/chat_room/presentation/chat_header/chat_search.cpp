/*
 * Finds the loaded messages that hold a typed text and steps through them. perform() fills
 * matches_ with list positions in ascending order and sets current_ to the last one, the newest;
 * goToOlder() and goToNewer() then move current_ by one within it. Each of these emits changed()
 * first and calls scrollTo_ afterwards, so listeners know the new match before the list moves.
 */
#include "app/features/chat_room/presentation/chat_header/chat_search.h"

#include <QStringMatcher>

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
    // With three matches the newest has current_ 2, which gives 3 - 2 = 1 and "1/3"; the oldest
    // has 0 and gives "3/3".
    return QString::number(n - current_) + QLatin1Char('/') + QString::number(n);
}

void ChatSearch::reset(bool active)
{
    active_ = active;
    lastTrimmed_.clear();
    query_.clear();
    matches_.clear();
    current_ = -1;
    emit changed();
}

void ChatSearch::enter() { reset(true); }

void ChatSearch::exit() { reset(false); }

void ChatSearch::perform(const QString& text, const std::vector<MessageEntity>& messages, std::uint64_t revision)
{
    const QString q = text.trimmed();
    if (q.isEmpty()) {
        // An empty lastTrimmed_ is enough to rule out narrowing next time, so the revision, size
        // and positions of the last search may stay as they are. active_ is left alone: clearing
        // the field does not end the search.
        lastTrimmed_.clear();
        query_.clear();
        matches_.clear();
        current_ = -1;
        emit changed();
        return;
    }
    std::vector<int> found;
    const QStringMatcher matcher(q, Qt::CaseInsensitive);
    const auto matches = [&](int i) {
        const MessageEntity& m = messages[size_t(i)];
        return !m.isSystem && matcher.indexIn(m.content) >= 0;
    };
    // Typing on narrows the last search: a text holding the longer query holds the shorter one,
    // so only the last matches need a look while the list is unchanged since (same revision).
    const bool narrowing = revision != 0 && revision == lastRevision_ && !lastTrimmed_.isEmpty()
        && q.startsWith(lastTrimmed_, Qt::CaseInsensitive) && lastSize_ == messages.size();
    if (narrowing) {
        for (const int i : lastFound_)
            if (matches(i))
                found.push_back(i);
    } else {
        for (int i = 0; i < int(messages.size()); ++i)
            if (matches(i))
                found.push_back(i);
    }
    lastTrimmed_ = q;
    lastRevision_ = revision;
    lastSize_ = messages.size();
    lastFound_ = found;
    query_ = text;
    matches_ = std::move(found);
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
