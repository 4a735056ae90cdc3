#pragma once

#include "app/features/messenger/domain/message_entity.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zorva {

// The in-chat search over the messages already loaded: no request, no older page. Matches are
// positions in the conversation's list, oldest first; the current match starts at the newest.
// The counter reads "k/n" with k = 1 on the newest match. UI thread only.
class ChatSearch : public QObject {
    Q_OBJECT
public:
    // Called with the list position of the match to show.
    explicit ChatSearch(std::function<void(int position)> scrollTo, QObject* parent = nullptr);

    bool isActive() const { return active_; }
    // The text as typed (the bubbles highlight it as it is, spaces included).
    const QString& query() const { return query_; }
    const std::vector<int>& matches() const { return matches_; }
    int currentMatch() const { return current_; }
    // "k/n", empty without matches.
    QString counter() const;
    bool canGoOlder() const { return !matches_.empty() && current_ > 0; }
    bool canGoNewer() const { return !matches_.empty() && current_ < int(matches_.size()) - 1; }

    void enter();
    // `revision` names the list's content (the store's messages revision); 0 when unknown.
    void perform(const QString& text, const std::vector<MessageEntity>& messages, std::uint64_t revision = 0);
    void goToOlder();
    void goToNewer();
    void exit();

signals:
    void changed();

private:
    void reset(bool active);

    std::function<void(int)> scrollTo_;
    bool active_ = false;
    QString query_;
    std::vector<int> matches_;
    int current_ = -1;
    // The last search, for narrowing it as the query grows.
    QString lastTrimmed_;
    std::uint64_t lastRevision_ = 0;
    size_t lastSize_ = 0;
    std::vector<int> lastFound_;
};

}  // namespace zorva
