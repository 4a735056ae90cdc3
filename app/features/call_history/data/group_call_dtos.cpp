/*
 * Converts the active group calls answer between JSON, DTO records and log-style text. Decoding
 * runs from the outside in: the response reads its calls, each call its host and invitations, and
 * each invitation its user and profile, all through JsonReader. An exception at any depth leaves
 * the outermost fromJson(), so no partly filled record is returned. Encoding and toString() walk
 * the same tree, and the small templates at the top handle absent records and lists for all of
 * them.
 */
#include "app/features/call_history/data/group_call_dtos.h"

#include "app/core/utils/json_reader.h"
#include "app/features/call_history/domain/group_call.h"

#include <QHashFunctions>

#include <iterator>

namespace zorva {

namespace {

// The spelling on the wire, used by both fromJson() and toJson(), so a status that was read is
// written back unchanged. The lower-case names in toString() are separate and serve text output
// only.
const EnumNames<GroupCallStatusDto> kCallStatuses{
    {GroupCallStatusDto::Lobby, "LOBBY"}, {GroupCallStatusDto::Active, "ACTIVE"}, {GroupCallStatusDto::Ended, "ENDED"}};
const EnumNames<GroupCallInviteStatusDto> kInviteStatuses{{GroupCallInviteStatusDto::Calling, "CALLING"},
                                                          {GroupCallInviteStatusDto::Joined, "JOINED"},
                                                          {GroupCallInviteStatusDto::Declined, "DECLINED"},
                                                          {GroupCallInviteStatusDto::Timeout, "TIMEOUT"},
                                                          {GroupCallInviteStatusDto::Left, "LEFT"}};

// A missing or null key gives nullopt, but an object that is present must decode in full: a "user"
// of {} throws for its missing id and is not treated as absent.
template <typename T> std::optional<T> nested(const JsonReader& r, const QString& key)
{
    const std::optional<QJsonObject> object = r.optionalObject(key);
    return object ? std::optional<T>(T::fromJson(*object)) : std::nullopt;
}

// A default OrderedJson stands for null, which keeps the key in the output when the record is
// absent.
template <typename T> OrderedJson nestedJson(const std::optional<T>& value)
{
    return value ? value->toJson() : OrderedJson();
}

// A missing or null list reads as empty, while an element that is not an object, such as "u1"
// among the invitations, throws and fails the whole list. The key is passed on to jsonObject()
// with each element. JsonReader returns a std::vector, so the items are transferred into the QList
// the DTOs hold.
template <typename T> QList<T> objects(const JsonReader& r, const QString& key)
{
    const std::vector<T> items =
        r.list<T>(key, [&key](const QJsonValue& v) { return T::fromJson(jsonObject(v, key)); });
    return QList<T>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

template <typename T> OrderedJson listJson(const QList<T>& items)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    OrderedJson array = OrderedJson::array();
    for (const T& item : items)
        array.append(item.toJson());
    return array;
}

template <typename T> QString nestedText(const std::optional<T>& value)
{
    return value ? value->toString() : QStringLiteral("null");
}

}  // namespace

QString toString(GroupCallStatusDto status)
{
    // Indexed by the enum's number, so the names must follow the declaration order and every value
    // needs one; a status past the end would read outside the array. Ended is 2 and gives
    // "GroupCallStatusDto.ended".
    static const char* const names[] = {"lobby", "active", "ended"};
    return QStringLiteral("GroupCallStatusDto.") + QLatin1String(names[int(status)]);
}

QString toString(GroupCallInviteStatusDto status)
{
    // The same rule of order and completeness holds here: Timeout is 3 and picks "timeout".
    static const char* const names[] = {"calling", "joined", "declined", "timeout", "left"};
    return QStringLiteral("GroupCallInviteStatusDto.") + QLatin1String(names[int(status)]);
}

ProfileSummaryDto ProfileSummaryDto::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ProfileSummaryDto"));
    // Aggregate initialization fills the fields by position. All three have the same type, so
    // reordering them in the struct would swap values here without a compiler error.
    return {r.optionalString(QStringLiteral("firstName")), r.optionalString(QStringLiteral("lastName")),
            r.optionalString(QStringLiteral("avatarUrl"))};
}

OrderedJson ProfileSummaryDto::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.set("firstName", firstName).set("lastName", lastName).set("avatarUrl", avatarUrl);
    return o;
}

QString ProfileSummaryDto::toString() const
{
    using namespace record_text;
    // One arg() call with all the values replaces the markers in a single pass, so a name that
    // itself contains "%2" is printed as it is. Chained calls would substitute into it.
    return QStringLiteral("ProfileSummaryDto(firstName: %1, lastName: %2, avatarUrl: %3)")
        .arg(of(firstName), of(lastName), of(avatarUrl));
}

UserSummaryDto UserSummaryDto::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("UserSummaryDto"));
    UserSummaryDto user;
    // The id is the only key a user must have; a user without a profile is valid, and its name is
    // then replaced by an id further up.
    user.id = r.requiredString(QStringLiteral("id"));
    user.profile = nested<ProfileSummaryDto>(r, QStringLiteral("profile"));
    return user;
}

OrderedJson UserSummaryDto::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.set("id", id).set("profile", nestedJson(profile));
    return o;
}

QString UserSummaryDto::toString() const
{
    return QStringLiteral("UserSummaryDto(id: %1, profile: %2)").arg(id, nestedText(profile));
}

GroupCallInviteDto GroupCallInviteDto::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("GroupCallInviteDto"));
    GroupCallInviteDto invite;
    invite.id = r.requiredString(QStringLiteral("id"));
    invite.groupCallId = r.requiredString(QStringLiteral("groupCallId"));
    invite.userId = r.requiredString(QStringLiteral("userId"));
    // The match is exact: "JOINED" is accepted, while "joined" or an unlisted word throws.
    invite.status = r.requiredEnum(QStringLiteral("status"), kInviteStatuses);
    invite.invitedAt = r.requiredInstant(QStringLiteral("invitedAt"));
    invite.respondedAt = r.optionalInstant(QStringLiteral("respondedAt"));
    invite.joinedAt = r.optionalInstant(QStringLiteral("joinedAt"));
    invite.leftAt = r.optionalInstant(QStringLiteral("leftAt"));
    invite.user = nested<UserSummaryDto>(r, QStringLiteral("user"));
    return invite;
}

OrderedJson GroupCallInviteDto::toJson() const
{
    OrderedJson o = OrderedJson::object();
    // The status goes through the wire table, not through toString(), because fromJson() would not
    // accept "GroupCallInviteStatusDto.joined".
    o.set("id", id)
        .set("groupCallId", groupCallId)
        .set("userId", userId)
        .set("status", enumName(status, kInviteStatuses))
        .set("invitedAt", invitedAt)
        .set("respondedAt", respondedAt)
        .set("joinedAt", joinedAt)
        .set("leftAt", leftAt)
        .set("user", nestedJson(user));
    return o;
}

QString GroupCallInviteDto::toString() const
{
    using namespace record_text;
    // The status call is qualified because the member toString(), which takes no argument, hides
    // the free functions of that name inside this method.
    return QStringLiteral("GroupCallInviteDto(id: %1, groupCallId: %2, userId: %3, status: %4, invitedAt: %5, "
                          "respondedAt: %6, joinedAt: %7, leftAt: %8, user: %9)")
        .arg(id, groupCallId, userId, zorva::toString(status), of(invitedAt), of(respondedAt), of(joinedAt), of(leftAt),
             nestedText(user));
}

GroupCallDto GroupCallDto::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("GroupCallDto"));
    GroupCallDto call;
    call.id = r.requiredString(QStringLiteral("id"));
    call.livekitRoomName = r.requiredString(QStringLiteral("livekitRoomName"));
    call.hostUserId = r.requiredString(QStringLiteral("hostUserId"));
    call.status = r.requiredEnum(QStringLiteral("status"), kCallStatuses);
    // A time without a zone, such as "2026-03-01T10:00:00", is accepted and stays marked as not
    // UTC; one ending in "Z" is UTC.
    call.startedAt = r.requiredInstant(QStringLiteral("startedAt"));
    call.endedAt = r.optionalInstant(QStringLiteral("endedAt"));
    call.endedReason = r.optionalString(QStringLiteral("endedReason"));
    call.host = nested<UserSummaryDto>(r, QStringLiteral("host"));
    // A call without invitations is valid and gets an empty list, unlike a call without a room
    // name or host id, which throws.
    call.invites = objects<GroupCallInviteDto>(r, QStringLiteral("invites"));
    return call;
}

OrderedJson GroupCallDto::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.set("id", id)
        .set("livekitRoomName", livekitRoomName)
        .set("hostUserId", hostUserId)
        .set("status", enumName(status, kCallStatuses))
        .set("startedAt", startedAt)
        .set("endedAt", endedAt)
        .set("endedReason", endedReason)
        .set("host", nestedJson(host))
        .set("invites", listJson(invites));
    return o;
}

QString GroupCallDto::toString() const
{
    using namespace record_text;
    return QStringLiteral("GroupCallDto(id: %1, livekitRoomName: %2, hostUserId: %3, status: %4, startedAt: %5, "
                          "endedAt: %6, endedReason: %7, host: %8, invites: %9)")
        .arg(id, livekitRoomName, hostUserId, zorva::toString(status), of(startedAt), of(endedAt), of(endedReason),
             nestedText(host), ofList(invites));
}

ActiveGroupCallsResponseDto ActiveGroupCallsResponseDto::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ActiveGroupCallsResponseDto"));
    // An answer of {} or {"calls":null} decodes to no calls, but one bad call throws and takes the
    // good ones with it.
    return {objects<GroupCallDto>(r, QStringLiteral("calls"))};
}

OrderedJson ActiveGroupCallsResponseDto::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.set("calls", listJson(calls));
    return o;
}

QString ActiveGroupCallsResponseDto::toString() const
{
    return QStringLiteral("ActiveGroupCallsResponseDto(calls: %1)").arg(record_text::ofList(calls));
}

// Hashing the text form covers nested records without a hash for each of them. It relies on
// toString() giving equal records equal text, so a field left out there weakens the hash but does
// not break lookups.
size_t qHash(const GroupCallDto& call, size_t seed) noexcept { return qHash(call.toString(), seed); }
size_t qHash(const GroupCallInviteDto& invite, size_t seed) noexcept { return qHash(invite.toString(), seed); }

}  // namespace zorva
