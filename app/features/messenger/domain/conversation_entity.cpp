/*
 * Moves a conversation between JSON and a value, and makes changed copies of it. Reading demands
 * only the id and the participant list; the remaining fields either take a default or stay unset,
 * which keeps "not sent" apart from zero or false where the type is optional. The writer and the
 * text form list the fields in the same order as the struct, so a new field has to be added in the
 * reader, the writer and the text form.
 */
#include "app/features/messenger/domain/conversation_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/value_text.h"

namespace zorva {

namespace {

// Narrows the reader's wider integer to the int the entity stores while keeping absence: a sent 0
// gives a set 0, and a missing key gives an unset value. Used for counts where those two differ,
// unlike participantCount and unreadCount.
std::optional<int> optionalCount(const JsonReader& r, const QString& key)
{
    const auto value = r.optionalInt(key);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

}  // namespace

ConversationEntity ConversationEntity::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ConversationEntity"));
    ConversationEntity c;
    c.id = r.requiredString(QStringLiteral("id"));
    // Required even when the caller needs only the id; an object without this list is rejected.
    c.participantIds = r.requiredStringList(QStringLiteral("participantIds"));
    // A missing type makes the conversation a direct chat. For example, an object holding just an
    // id and two participant ids reads as DIRECT with every optional field unset.
    c.type = r.string(QStringLiteral("type"), kDirect);
    c.name = r.optionalString(QStringLiteral("name"));
    c.avatarUrl = r.optionalString(QStringLiteral("avatarUrl"));
    c.description = r.optionalString(QStringLiteral("description"));
    // Taken from its own key and not derived from participantIds: two ids without this key still
    // give 0.
    c.participantCount = static_cast<int>(r.integer(QStringLiteral("participantCount")));
    c.myRole = r.optionalString(QStringLiteral("myRole"));
    c.subscribersCount = optionalCount(r, QStringLiteral("subscribersCount"));
    // Three states: subscribed, not subscribed, or unset when the server sent nothing. Code that
    // treats unset as false loses that difference.
    c.isSubscribed = r.optionalBool(QStringLiteral("isSubscribed"));
    c.lastMessageContent = r.optionalString(QStringLiteral("lastMessageContent"));
    c.lastMessageAt = r.optionalInstant(QStringLiteral("lastMessageAt"));
    c.lastMessageSenderId = r.optionalString(QStringLiteral("lastMessageSenderId"));
    c.lastMessageSenderName = r.optionalString(QStringLiteral("lastMessageSenderName"));
    c.lastMessageIsSystem = r.boolean(QStringLiteral("lastMessageIsSystem"));
    c.otherUserName = r.optionalString(QStringLiteral("otherUserName"));
    c.otherUserId = r.optionalString(QStringLiteral("otherUserId"));
    c.otherUserAvatar = r.optionalString(QStringLiteral("otherUserAvatar"));
    c.otherUserStatus = r.optionalString(QStringLiteral("otherUserStatus"));
    c.otherUserLastSeen = r.optionalInstant(QStringLiteral("otherUserLastSeen"));
    c.unreadCount = static_cast<int>(r.integer(QStringLiteral("unreadCount")));
    c.isMuted = r.boolean(QStringLiteral("isMuted"));
    // Read independently of isMuted, and neither is checked against the other or the current time,
    // so a past date stays as it arrived.
    c.mutedUntil = r.optionalInstant(QStringLiteral("mutedUntil"));
    c.activeCallRoomName = r.optionalString(QStringLiteral("activeCallRoomName"));
    c.slowMode = r.boolean(QStringLiteral("slowMode"));
    c.topicsEnabled = r.boolean(QStringLiteral("topicsEnabled"));
    c.autoDeleteDays = optionalCount(r, QStringLiteral("autoDeleteDays"));
    return c;
}

// Uses the same keys as fromJson; a key renamed in one must be renamed in the other, or a written
// conversation would lose that field when read back.
OrderedJson ConversationEntity::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.set(QStringLiteral("id"), id)
        .set(QStringLiteral("participantIds"), participantIds)
        .set(QStringLiteral("type"), type)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("avatarUrl"), avatarUrl)
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("participantCount"), participantCount)
        .set(QStringLiteral("myRole"), myRole)
        .set(QStringLiteral("subscribersCount"), subscribersCount)
        .set(QStringLiteral("isSubscribed"), isSubscribed)
        .set(QStringLiteral("lastMessageContent"), lastMessageContent)
        .set(QStringLiteral("lastMessageAt"), lastMessageAt)
        .set(QStringLiteral("lastMessageSenderId"), lastMessageSenderId)
        .set(QStringLiteral("lastMessageSenderName"), lastMessageSenderName)
        .set(QStringLiteral("lastMessageIsSystem"), lastMessageIsSystem)
        .set(QStringLiteral("otherUserName"), otherUserName)
        .set(QStringLiteral("otherUserId"), otherUserId)
        .set(QStringLiteral("otherUserAvatar"), otherUserAvatar)
        .set(QStringLiteral("otherUserStatus"), otherUserStatus)
        .set(QStringLiteral("otherUserLastSeen"), otherUserLastSeen)
        .set(QStringLiteral("unreadCount"), unreadCount)
        .set(QStringLiteral("isMuted"), isMuted)
        .set(QStringLiteral("mutedUntil"), mutedUntil)
        .set(QStringLiteral("activeCallRoomName"), activeCallRoomName)
        .set(QStringLiteral("slowMode"), slowMode)
        .set(QStringLiteral("topicsEnabled"), topicsEnabled)
        .set(QStringLiteral("autoDeleteDays"), autoDeleteDays);
    return o;
}

QString ConversationEntity::toString() const
{
    return ValueText("ConversationEntity")
        .field("id", id)
        .field("participantIds", participantIds)
        .field("type", type)
        .field("name", name)
        .field("avatarUrl", avatarUrl)
        .field("description", description)
        .field("participantCount", participantCount)
        .field("myRole", myRole)
        .field("subscribersCount", subscribersCount)
        .field("isSubscribed", isSubscribed)
        .field("lastMessageContent", lastMessageContent)
        .field("lastMessageAt", lastMessageAt)
        .field("lastMessageSenderId", lastMessageSenderId)
        .field("lastMessageSenderName", lastMessageSenderName)
        .field("lastMessageIsSystem", lastMessageIsSystem)
        .field("otherUserName", otherUserName)
        .field("otherUserId", otherUserId)
        .field("otherUserAvatar", otherUserAvatar)
        .field("otherUserStatus", otherUserStatus)
        .field("otherUserLastSeen", otherUserLastSeen)
        .field("unreadCount", unreadCount)
        .field("isMuted", isMuted)
        .field("mutedUntil", mutedUntil)
        .field("activeCallRoomName", activeCallRoomName)
        .field("slowMode", slowMode)
        .field("topicsEnabled", topicsEnabled)
        .field("autoDeleteDays", autoDeleteDays)
        .text();
}

// Replaces the flag and the end date together. Passing no date clears an earlier one, so
// withMute(true, nullopt) on a conversation muted until a set time leaves it muted with no end
// date. The original is unchanged.
ConversationEntity ConversationEntity::withMute(bool muted, std::optional<Instant> until) const
{
    ConversationEntity copy = *this;
    copy.isMuted = muted;
    copy.mutedUntil = until;
    return copy;
}

// Stores the count as given, with no lower bound and no adding to the old value; the caller works
// out the new total.
ConversationEntity ConversationEntity::withUnreadCount(int count) const
{
    ConversationEntity copy = *this;
    copy.unreadCount = count;
    return copy;
}

// Must stay consistent with operator==, which compares every field: Qt's hash containers need
// equal conversations to give equal hashes for the same seed.
size_t qHash(const ConversationEntity& value, size_t seed) { return hashOfWritten(value, seed); }

}  // namespace zorva
