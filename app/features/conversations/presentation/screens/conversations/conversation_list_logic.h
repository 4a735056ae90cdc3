#pragma once

#include "app/features/messenger/domain/conversation_entity.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zorva {

class AppLocalizations;

// The five filter chips of the messenger home, in their order.
enum class FilterTab { all, unread, personal, groups, channels };

// What the home's list depends on besides the conversations themselves.
struct ConversationFilter {
    QString query;  // trimmed search text
    FilterTab tab = FilterTab::all;
    const QSet<QString>* pinned = nullptr;
    const QSet<QString>* archived = nullptr;
};

// Types that have their own fixed rows (or none) and never show as conversation rows.
bool isHiddenConversationType(const QString& type);

// The rows of the home (or, with `archivedOnly`, of the archive: the archived ones in the given
// order, no query, tab or sorting). Home rows: not archived, matching the query (a group by its
// name, a channel by its name, as its row shows it, anything else by the other user's name), of the
// tab, pinned first, then the newest last message first with undated ones last. Answers indexes into
// `conversations`.
std::vector<int> filterConversations(const std::vector<ConversationEntity>& conversations,
                                     const ConversationFilter& filter, bool archivedOnly = false);

// Brings `rows`, the home rows of `conversations` before one conversation changed, in step with the
// list after it changed and moved from row `from` to row `to` (the same row when it stayed; the rows
// between moved by one), as filterConversations would answer now, without filtering and sorting
// the whole list again: the others keep their order, and the changed one's place is found by
// halving. Answers false, leaving `rows` as they were, when a row is not the list's: then filter
// anew.
bool followConversationChange(std::vector<int>& rows, const std::vector<ConversationEntity>& conversations,
                              const ConversationFilter& filter, int from, int to);

// The Unread chip's count: unread messages over every conversation that is not archived, of any
// type, including those never shown as rows.
int unreadTotal(const std::vector<ConversationEntity>& conversations, const QSet<QString>& archived);

// The Unread chip's count kept in step with the list one changed conversation at a time (as
// followConversationChange keeps the rows), so a stream of messages does not add up thousands of
// conversations once per message.
class UnreadTally {
public:
    // Counts the whole list afresh.
    void reset(const std::vector<ConversationEntity>& conversations, const QSet<QString>& archived);
    // The conversation at row `from` changed and is now at row `to`. A tally that does not know the
    // list (never counted, or counted for another length) counts it afresh.
    void follow(const std::vector<ConversationEntity>& conversations, const QSet<QString>& archived, int from, int to);
    int total() const { return total_; }

private:
    std::vector<int> byRow_;
    int total_ = 0;
};

// The title a conversation row shows.
QString conversationTitle(const ConversationEntity& c, const AppLocalizations& t);
// The name the actions sheet and the delete confirmation show.
QString conversationDisplayName(const ConversationEntity& c, const AppLocalizations& t);

// The readable text of a server system message ({"action", "actor", "target", "role"}); anything
// else comes back unchanged.
QString formatSystemMessage(const QString& content, const AppLocalizations& t);

// The readable text of a message body, before any sender prefix: a shared contact as "👤 " and its
// name, a poll as the table's poll line with its question, a system message as its line, anything
// else as it is.
QString messagePreviewText(const QString& content, bool isSystem, const AppLocalizations& t);

// The one-line preview of the last message; none without content.
std::optional<QString> conversationPreview(const ConversationEntity& c, const std::optional<QString>& currentUserId,
                                           const AppLocalizations& t);

// A missed call of someone else that is still unread is the last message.
bool hasMissedCall(const ConversationEntity& c, const std::optional<QString>& currentUserId,
                   const QString& missedCallText);

// What the row's right-hand column shows.
struct TrailingColumn {
    QString time;  // local "HH:mm", empty without a last message time
    bool pinMark = false;
    bool muteMark = false;
    enum class Badge { none, missedCall, unread, unreadMuted } badge = Badge::none;
    int unread = 0;
    bool empty() const { return time.isEmpty() && badge == Badge::none; }
    bool operator==(const TrailingColumn&) const = default;
};
TrailingColumn trailingColumn(const ConversationEntity& c, bool isPinned, bool missedCall);

// What a contact-request row shows of a request: the name ("User" when the sender has none), the
// text its ring colour comes from (the sender's name, else the request id), the avatar letter ("?"
// without a name) and the subtitle ("@username · contact requests", or the section's name alone).
struct ContactRequestRow {
    QString name;
    QString ringKey;
    QString letter;
    QString subtitle;
    bool operator==(const ContactRequestRow&) const = default;
};
ContactRequestRow contactRequestRow(const QJsonObject& request, const AppLocalizations& t);

// Local "dd.MM HH:mm" of an ISO-8601 text; empty when missing or unreadable.
QString searchResultTime(const QString& sentAt);

// What a message-search hit shows: the title of its conversation (the sender's name when the
// conversation is not in the list), the message as the conversation rows preview it (with "You: "
// for an own message and the sender's name in a group) and the local time. Every key of the hit may
// be missing.
struct SearchHitRow {
    QString title;
    QString preview;
    QString time;
    bool operator==(const SearchHitRow&) const = default;
};
SearchHitRow searchHitRow(const QJsonObject& hit, const ConversationEntity* conversation,
                          const std::optional<QString>& currentUserId, const AppLocalizations& t);

// The user-name field keeps only a-z, A-Z, 0-9 and "_".
QString filterUsernameInput(const QString& text);
bool isValidUsername(const QString& name);

}  // namespace zorva
