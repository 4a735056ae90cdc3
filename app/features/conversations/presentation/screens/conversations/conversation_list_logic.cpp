/*
 * Turns conversation records into what the list shows: which rows appear and in what order, the
 * unread count, and the texts of a row. A full pass (filterConversations, UnreadTally::reset)
 * works from the whole list; followConversationChange and UnreadTally::follow then adjust that
 * result for one changed conversation and must reach the answer the full pass would give. Rows are
 * indexes into the conversation vector, so they are valid only for the list they were computed
 * from. Conversation rows and search hits share messagePreviewText and withSender, so both preview
 * a message body by the same rules.
 */
#include "app/features/conversations/presentation/screens/conversations/conversation_list_logic.h"

#include "app/core/utils/bidi_text.h"
#include "app/core/utils/instant.h"
#include "app/features/messenger/domain/message_conventions.h"
#include "app/l10n/app_localizations.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace zorva {

namespace {

const QString kContactPrefix = QStringLiteral("[CONTACT]");

bool isGroupLike(const QString& type)
{
    return type == ConversationEntity::kGroup || type == ConversationEntity::kChannel;
}

// A missing name gives an empty text, which no query matches; the placeholder title such a row
// shows is not searched.
QString matchText(const ConversationEntity& c)
{
    if (isGroupLike(c.type))
        return c.name.value_or(QString());
    return c.otherUserName.value_or(QString());
}

bool inTab(const ConversationEntity& c, FilterTab tab)
{
    switch (tab) {
    case FilterTab::all: return true;
    case FilterTab::unread: return c.unreadCount > 0;
    case FilterTab::personal: return c.type == ConversationEntity::kDirect;
    case FilterTab::groups: return c.type == ConversationEntity::kGroup;
    case FilterTab::channels: return c.type == ConversationEntity::kChannel;
    }
    return true;
}

// Zero stands for no date, which places undated conversations behind every one dated after 1970
// when the newest come first.
std::int64_t lastActivityUs(const ConversationEntity& c)
{
    return c.lastMessageAt ? c.lastMessageAt->microsecondsSinceEpoch() : 0;
}

}  // namespace

bool isHiddenConversationType(const QString& type)
{
    // Called for every conversation on every change of the list: lengths answer for nearly all.
    const qsizetype n = type.size();
    // The lengths only rule types out; a type of matching length still goes through the full
    // comparison below. A further hidden type has to be added to both conditions, or its length
    // could end the check here.
    if (n != ConversationEntity::kSaved.size() && n != ConversationEntity::kAiAnalyst.size()
        && n != ConversationEntity::kAiOutbound.size() && n != ConversationEntity::kAiInformer.size())
        return false;
    return type == ConversationEntity::kSaved || type == ConversationEntity::kAiAnalyst
        || type == ConversationEntity::kAiOutbound || type == ConversationEntity::kAiInformer;
}

namespace {

// Whether a conversation is a home row under the filter.
bool isHomeRow(const ConversationEntity& c, const ConversationFilter& filter, const QString& lowerQuery)
{
    // These tests have to stay the same as those filterConversations makes for the home. If they
    // differ, a row can appear or vanish depending on whether the list was filtered anew or
    // followed one change.
    if (isHiddenConversationType(c.type))
        return false;
    if (filter.archived && !filter.archived->isEmpty() && filter.archived->contains(c.id))
        return false;
    if (!lowerQuery.isEmpty() && !matchText(c).contains(lowerQuery, Qt::CaseInsensitive))
        return false;
    return inTab(c, filter.tab);
}

// The home order as a total order: pinned first, newest first, then as the list has them (the
// sort is stable over the list's order).
struct HomeKey {
    bool pinned;
    std::int64_t at;
    int index;
    bool before(const HomeKey& other) const
    {
        if (pinned != other.pinned)
            return pinned;
        if (at != other.at)
            return at > other.at;
        // The index settles equal keys, giving the order the stable sort in filterConversations
        // leaves them in.
        return index < other.index;
    }
};

HomeKey homeKey(const std::vector<ConversationEntity>& conversations, const ConversationFilter& filter, int index)
{
    const ConversationEntity& c = conversations[size_t(index)];
    const bool pinned = filter.pinned && !filter.pinned->isEmpty() && filter.pinned->contains(c.id);
    return {pinned, lastActivityUs(c), index};
}

}  // namespace

// On entry `rows` still holds indexes of the old list while `conversations` is already the new
// one. The pinned and archived sets, the query and the tab must be those `rows` was built with,
// since only the changed conversation is tested again. Example: rows {0, 2, 3} with a move from 3
// to 1 keeps 0, turns 2 into 3 and drops the old 3, leaving {0, 3}; index 1 is then inserted where
// its key belongs.
bool followConversationChange(std::vector<int>& rows, const std::vector<ConversationEntity>& conversations,
                              const ConversationFilter& filter, int from, int to)
{
    const int count = int(conversations.size());
    if (from < 0 || to < 0 || from >= count || to >= count)
        return false;
    // The loop edits in place and may meet a foreign index after some rows have already shifted,
    // so the copy is what makes a false answer leave `rows` untouched.
    const std::vector<int> original = rows;
    // The rows of the others after the move: those between shifted by one, in the same order.
    int at = -1;
    for (int i = 0; i < int(rows.size()); ++i) {
        int& ref = rows[size_t(i)];
        if (ref < 0 || ref >= count) {
            rows = original;
            return false;
        }
        if (ref == from)
            at = i;
        else if (to < from && ref >= to && ref < from)
            ++ref;
        else if (to > from && ref > from && ref <= to)
            --ref;
    }
    // The changed conversation is taken out even if it stays a home row, and put back only if it
    // passes the filter now. That covers a row that appears, disappears or changes place; `at` is
    // still -1 when it was not a row before.
    if (at >= 0)
        rows.erase(rows.begin() + at);
    if (isHomeRow(conversations[size_t(to)], filter, filter.query.toLower())) {
        const HomeKey key = homeKey(conversations, filter, to);
        // Halving needs the remaining rows to be in home order already. They are, because their
        // own keys did not change and the shift kept their relative order. Only the rows probed
        // have their ids hashed.
        const auto place = std::partition_point(rows.begin(), rows.end(),
                                                [&](int i) { return homeKey(conversations, filter, i).before(key); });
        rows.insert(place, to);
    }
    return true;
}

std::vector<int> filterConversations(const std::vector<ConversationEntity>& conversations,
                                     const ConversationFilter& filter, bool archivedOnly)
{
    // A null set in the filter counts as an empty one; the static set gives the references
    // something that outlives the call.
    static const QSet<QString> none;
    const QSet<QString>& archived = filter.archived ? *filter.archived : none;
    const QSet<QString>& pinned = filter.pinned ? *filter.pinned : none;
    const QString query = filter.query.toLower();

    // Most users archive and pin nothing: hashing thousands of ids for an empty set would be most
    // of the cost of a list that is filtered again on every incoming message.
    const bool anyArchived = !archived.isEmpty();
    const bool anyPinned = !pinned.isEmpty();
    std::vector<int> rows;
    if (archivedOnly && !anyArchived)
        return rows;
    rows.reserve(conversations.size());
    for (int i = 0; i < int(conversations.size()); ++i) {
        const ConversationEntity& c = conversations[size_t(i)];
        if (isHiddenConversationType(c.type))
            continue;
        // One comparison serves both modes: the home keeps conversations whose archived state is
        // false, the archive those whose state is true. With nothing archived the id is not hashed
        // and the state is false.
        if ((anyArchived && archived.contains(c.id)) != archivedOnly)
            continue;
        if (!query.isEmpty() && !matchText(c).contains(query, Qt::CaseInsensitive))
            continue;
        if (!archivedOnly && !inTab(c, filter.tab))
            continue;
        rows.push_back(i);
    }
    // The archive stops here, so its rows stay in the order of the list.
    if (archivedOnly)
        return rows;

    // Keys computed once: a keystroke over thousands of rows must not hash ids inside the sort.
    struct Key {
        bool pinned;
        std::int64_t at;
        int index;
    };
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (int i : rows)
        keys.push_back(
            {anyPinned && pinned.contains(conversations[size_t(i)].id), lastActivityUs(conversations[size_t(i)]), i});
    // Keys are pushed in list order and the sort is stable, so ties keep that order. With A
    // unpinned at 20, B pinned at 5 and C unpinned at 20 the result is B, A, C.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        return a.at > b.at;
    });
    for (size_t k = 0; k < keys.size(); ++k)
        rows[k] = keys[k].index;
    return rows;
}

int unreadTotal(const std::vector<ConversationEntity>& conversations, const QSet<QString>& archived)
{
    const bool anyArchived = !archived.isEmpty();
    int total = 0;
    for (const ConversationEntity& c : conversations)
        if (c.unreadCount != 0 && !(anyArchived && archived.contains(c.id)))
            total += c.unreadCount;
    return total;
}

namespace {

// The rule of unreadTotal for a single conversation: an archived one counts as 0. The tally's
// total equals unreadTotal only while both apply the same rule.
int unreadOf(const ConversationEntity& c, const QSet<QString>& archived)
{
    return c.unreadCount != 0 && !(!archived.isEmpty() && archived.contains(c.id)) ? c.unreadCount : 0;
}

}  // namespace

// From here on byRow_ holds one count per conversation in list order and total_ is their sum;
// follow relies on both.
void UnreadTally::reset(const std::vector<ConversationEntity>& conversations, const QSet<QString>& archived)
{
    byRow_.resize(conversations.size());
    total_ = 0;
    for (size_t i = 0; i < conversations.size(); ++i) {
        byRow_[i] = unreadOf(conversations[i], archived);
        total_ += byRow_[i];
    }
}

void UnreadTally::follow(const std::vector<ConversationEntity>& conversations, const QSet<QString>& archived, int from,
                         int to)
{
    const int count = int(conversations.size());
    // Only the length tells whether the tally fits the list. After a change to the archived set,
    // or to several conversations at an equal length, the caller has to use reset, as follow
    // refreshes a single entry.
    if (int(byRow_.size()) != count || from < 0 || to < 0 || from >= count || to >= count) {
        reset(conversations, archived);
        return;
    }
    // The rotation moves the old count along with its conversation and shifts those between by
    // one. With counts {4, 0, 7} and a move from 2 to 0 it gives {7, 4, 0}; if the moved
    // conversation now has 8 unread, the total goes from 11 to 12.
    const auto at = [this](int i) { return byRow_.begin() + i; };
    if (to < from)
        std::rotate(at(to), at(from), at(from + 1));
    else if (to > from)
        std::rotate(at(from), at(from + 1), at(to + 1));
    // The entry at `to` still holds the count from before the change, so it must be read for the
    // difference before it is overwritten.
    const int now = unreadOf(conversations[size_t(to)], archived);
    total_ += now - byRow_[size_t(to)];
    byRow_[size_t(to)] = now;
}

QString conversationTitle(const ConversationEntity& c, const AppLocalizations& t)
{
    // This type is not group-like, so without the early answer it would be titled by the other
    // user's name or the placeholder.
    if (c.type == ConversationEntity::kAiAnalyst)
        return t.aiAnalystTitle();
    if (isGroupLike(c.type))
        return c.name.value_or(t.chatGroup());
    return c.otherUserName.value_or(t.convDefaultUser());
}

QString conversationDisplayName(const ConversationEntity& c, const AppLocalizations& t)
{
    if (isGroupLike(c.type))
        return c.name.value_or(t.convDefaultGroup());
    return c.otherUserName.value_or(t.convActionsUser());
}

QString formatSystemMessage(const QString& content, const AppLocalizations& t)
{
    // Plain text does not parse and a JSON array is no object; both take the branch that treats
    // the content as a finished line.
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8());
    if (!doc.isObject()) {
        // The server writes a missed call's line in one language of its own choosing (Russian or
        // "Missed call"); the row says it in the reader's, with the call sign it came with.
        if (conventions::isMissedCallText(content, t.messengerMissedCall()))
            return conventions::missedCallLine(content, t.messengerMissedCall());
        return content;
    }
    // Missing or non-string keys read as empty strings, so a message without a target still gets
    // its line, with an empty name in it.
    const QJsonObject o = doc.object();
    const QString action = o.value(QStringLiteral("action")).toString();
    const QString target = o.value(QStringLiteral("target")).toString();
    if (action == QLatin1String("group_created"))
        return t.groupCreated();
    if (action == QLatin1String("member_added"))
        return t.memberJoined(isolatedName(target));
    if (action == QLatin1String("member_left"))
        return t.memberLeftGroup(isolatedName(o.value(QStringLiteral("actor")).toString()));
    if (action == QLatin1String("member_removed"))
        return t.memberWasRemoved(isolatedName(target));
    if (action == QLatin1String("role_changed"))
        return t.roleChangedTo(isolatedName(target), isolatedName(o.value(QStringLiteral("role")).toString()));
    // An action not listed above shows the content as it came.
    return content;
}

QString messagePreviewText(const QString& content, bool isSystem, const AppLocalizations& t)
{
    // System messages are settled first, so one whose text begins with a poll or contact marker is
    // not read as a poll or contact.
    if (isSystem)
        return formatSystemMessage(content, t);
    // The server writes a poll's question behind a marker that is no text for a reader.
    if (conventions::isPollBody(content))
        return t.messengerPollPreview(isolatedName(content.mid(int(sizeof(conventions::kPollPrefix)) - 1)));
    // Another user's text on one line after a name or a mark: it cannot reorder itself or them.
    if (!content.startsWith(kContactPrefix))
        return isolatedOutsideText(content);
    // What follows the marker is expected to be a JSON object. If it does not parse, or its name
    // is missing or no string, the default contact label stays.
    const QJsonDocument doc = QJsonDocument::fromJson(content.mid(kContactPrefix.size()).toUtf8());
    QString name = t.convDefaultContact();
    if (doc.isObject() && doc.object().value(QStringLiteral("name")).isString())
        name = isolatedName(doc.object().value(QStringLiteral("name")).toString());
    return QStringLiteral("👤 ") + name;
}

namespace {

// The preview with the sender before it, as a conversation row shows it.
QString withSender(const QString& preview, bool mine, const QString& type, const std::optional<QString>& senderName,
                   const AppLocalizations& t)
{
    // The own-message prefix wins over the sender's name, so an own message in a group does not
    // carry the user's name. In a conversation that is not group-like, another's message stays
    // bare.
    if (mine)
        return t.messengerYouPrefix(preview);
    // The sender's name is another user's text: it must not reorder the preview after it.
    if (isGroupLike(type) && senderName)
        return isolatedName(*senderName) + QStringLiteral(": ") + preview;
    return preview;
}

}  // namespace

std::optional<QString> conversationPreview(const ConversationEntity& c, const std::optional<QString>& currentUserId,
                                           const AppLocalizations& t)
{
    // No content at all means no preview, while empty or blank content means a file and gets a
    // label further down.
    if (!c.lastMessageContent)
        return std::nullopt;
    // A system line returns before the sender is looked at, so it never gets a "You" or name
    // prefix.
    if (c.lastMessageIsSystem)
        return messagePreviewText(*c.lastMessageContent, true, t);
    // Only a file goes out without words (a picture or a video sent without a caption): the row
    // names it rather than leaving the sender alone on the line.
    const QString preview = c.lastMessageContent->trimmed().isEmpty()
        ? t.chatFileAttachment()
        : messagePreviewText(*c.lastMessageContent, false, t);
    // Both ids must be known to call a message one's own; if either is missing it is treated as
    // another's.
    const bool mine = c.lastMessageSenderId && currentUserId && *c.lastMessageSenderId == *currentUserId;
    return withSender(preview, mine, c.type, c.lastMessageSenderName, t);
}

bool hasMissedCall(const ConversationEntity& c, const std::optional<QString>& currentUserId,
                   const QString& missedCallText)
{
    if (!c.lastMessageIsSystem || !c.lastMessageContent || c.unreadCount < 1)
        return false;
    const QString& content = *c.lastMessageContent;
    if (!conventions::isMissedCallText(content, missedCallText))
        return false;
    // With the sender or the current user unknown the call counts as someone else's and is
    // reported as missed.
    return !(c.lastMessageSenderId && currentUserId && *c.lastMessageSenderId == *currentUserId);
}

TrailingColumn trailingColumn(const ConversationEntity& c, bool isPinned, bool missedCall)
{
    // The pin and mute marks depend on the time being there, the badge does not. A muted
    // conversation with 4 unread and no last message time gets no time and no marks, but the
    // unreadMuted badge with 4.
    TrailingColumn column;
    if (c.lastMessageAt) {
        column.time = c.lastMessageAt->toLocal().toDateTime().toString(QStringLiteral("HH:mm"));
        column.pinMark = isPinned;
        column.muteMark = c.isMuted;
    }
    column.unread = c.unreadCount;
    // A missed call takes the badge ahead of the unread count, even in a muted conversation; the
    // number is still filled in.
    if (missedCall)
        column.badge = TrailingColumn::Badge::missedCall;
    else if (c.unreadCount > 0)
        column.badge = c.isMuted ? TrailingColumn::Badge::unreadMuted : TrailingColumn::Badge::unread;
    return column;
}

ContactRequestRow contactRequestRow(const QJsonObject& request, const AppLocalizations& t)
{
    const QString sender = request.value(QStringLiteral("senderName")).toString();
    const QString username = request.value(QStringLiteral("senderUsername")).toString();
    ContactRequestRow row;
    row.name = sender.isEmpty() ? t.convDefaultUser() : sender;
    // Requests without a sender name take their ring text from their own id, so they do not all
    // share the placeholder's.
    row.ringKey = sender.isEmpty() ? request.value(QStringLiteral("id")).toString() : sender;
    row.letter = nameInitial(sender);
    row.subtitle = username.isEmpty() ? t.messengerContactRequestsSection()
                                      : QStringLiteral("@") + isolatedName(username) + QStringLiteral(" · ")
            + t.messengerContactRequestsSection().toLower();
    return row;
}

QString searchResultTime(const QString& sentAt)
{
    const std::optional<Instant> at = Instant::parse(sentAt);
    if (!at)
        return {};
    return at->toLocal().toDateTime().toString(QStringLiteral("dd.MM HH:mm"));
}

SearchHitRow searchHitRow(const QJsonObject& hit, const ConversationEntity* conversation,
                          const std::optional<QString>& currentUserId, const AppLocalizations& t)
{
    // Only a string counts as present; null, a number or a missing key all give no value, and each
    // use below picks its own fallback.
    const auto text = [&hit](const char* key) -> std::optional<QString> {
        const QJsonValue value = hit.value(QLatin1String(key));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    const std::optional<QString> sender = text("senderName");
    const std::optional<QString> senderId = text("senderId");
    const bool isSystem = hit.value(QStringLiteral("isSystem")).toBool();
    SearchHitRow row;
    row.title = conversation ? conversationTitle(*conversation, t) : sender.value_or(QString());
    row.preview = messagePreviewText(text("content").value_or(QString()), isSystem, t);
    if (!isSystem) {
        const bool mine = senderId && currentUserId && *senderId == *currentUserId;
        // Without its conversation the title already names the sender.
        const QString type = conversation ? conversation->type : QString();
        // An empty type is not group-like, so a hit without its conversation gets the own-message
        // prefix at most.
        row.preview = withSender(row.preview, mine, type, sender, t);
    }
    row.time = searchResultTime(text("sentAt").value_or(QString()));
    return row;
}

// Keeps ASCII only: accented letters and other scripts are dropped, and so are both halves of an
// emoji's surrogate pair. "Ab-é_9" becomes "Ab_9". The length is not limited here, so the result
// can still fail isValidUsername.
QString filterUsernameInput(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_')
            out.append(ch);
    }
    return out;
}

bool isValidUsername(const QString& name)
{
    // Static, so the pattern is built once. It takes 3 to 30 characters: "ab" fails, "ab_" passes.
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]{3,30}$"));
    return pattern.match(name).hasMatch();
}

}  // namespace zorva
