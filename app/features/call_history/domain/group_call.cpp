/*
 * Turns group calls, their invitations and their statuses into text, and hashes the two records
 * through that text. A call's text contains the text of its invitations, so hashing a call walks
 * its whole invitation list. An absent optional value comes out as the word null.
 */
#include "app/features/call_history/domain/group_call.h"

#include <QHashFunctions>
#include <QStringList>

namespace zorva {

namespace record_text {
// Returns the text as it is, so that the template for optional values can call of() on a held
// string just as on a held time.
QString of(const QString& text) { return text; }
QString of(const Instant& time) { return time.toIsoString(); }
}  // namespace record_text

QString toString(GroupCallStatus status)
{
    switch (status) {
    case GroupCallStatus::Lobby: return QStringLiteral("GroupCallStatus.lobby");
    case GroupCallStatus::Active: return QStringLiteral("GroupCallStatus.active");
    case GroupCallStatus::Ended: return QStringLiteral("GroupCallStatus.ended");
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return {};
}

QString toString(GroupCallInviteStatus status)
{
    switch (status) {
    case GroupCallInviteStatus::Calling: return QStringLiteral("GroupCallInviteStatus.calling");
    case GroupCallInviteStatus::Joined: return QStringLiteral("GroupCallInviteStatus.joined");
    case GroupCallInviteStatus::Declined: return QStringLiteral("GroupCallInviteStatus.declined");
    case GroupCallInviteStatus::Timeout: return QStringLiteral("GroupCallInviteStatus.timeout");
    case GroupCallInviteStatus::Left: return QStringLiteral("GroupCallInviteStatus.left");
    }
    return {};
}

QString GroupCallInvite::toString() const
{
    using namespace record_text;
    // One arg() call fills all the markers in a single pass. A display name holding "%5" therefore
    // stays as typed, whereas chained calls would put the status in its place. The status needs
    // zorva:: because the member toString hides the free functions.
    return QStringLiteral("GroupCallInvite(id: %1, userId: %2, displayName: %3, avatarUrl: %4, status: %5, "
                          "joinedAt: %6, leftAt: %7)")
        .arg(id, userId, displayName, of(avatarUrl), zorva::toString(status), of(joinedAt), of(leftAt));
}

QString GroupCall::toString() const
{
    using namespace record_text;
    return QStringLiteral("GroupCall(id: %1, livekitRoomName: %2, hostUserId: %3, hostDisplayName: %4, "
                          "hostAvatarUrl: %5, status: %6, startedAt: %7, invites: %8)")
        .arg(id, livekitRoomName, hostUserId, hostDisplayName, of(hostAvatarUrl), zorva::toString(status),
             of(startedAt), ofList(invites));
}

// Equal values have equal text forms (every field, the record's type and the list order are in it).
size_t qHash(const GroupCallInvite& invite, size_t seed) noexcept { return qHash(invite.toString(), seed); }
size_t qHash(const GroupCall& call, size_t seed) noexcept { return qHash(call.toString(), seed); }

}  // namespace zorva
