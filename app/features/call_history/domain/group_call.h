#pragma once

#include "app/core/utils/instant.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

namespace zorva {

enum class GroupCallStatus { Lobby, Active, Ended };
enum class GroupCallInviteStatus { Calling, Joined, Declined, Timeout, Left };

// "GroupCallStatus.active", "GroupCallInviteStatus.joined", ...
QString toString(GroupCallStatus status);
QString toString(GroupCallInviteStatus status);

// One invited user of a group call.
struct GroupCallInvite {
    QString id;
    QString userId;
    // The user's first and last name, or the user id when the server gave no usable name.
    QString displayName;
    std::optional<QString> avatarUrl;
    GroupCallInviteStatus status = GroupCallInviteStatus::Calling;
    std::optional<Instant> joinedAt;
    std::optional<Instant> leftAt;

    bool operator==(const GroupCallInvite&) const = default;
    // "GroupCallInvite(id: ..., userId: ..., ...)", every field in order.
    QString toString() const;
};

// A group call that concerns the signed-in user: held in a media room with one host, each
// invitation with its own status.
struct GroupCall {
    QString id;
    QString livekitRoomName;
    QString hostUserId;
    QString hostDisplayName;
    std::optional<QString> hostAvatarUrl;
    GroupCallStatus status = GroupCallStatus::Active;
    Instant startedAt;
    QList<GroupCallInvite> invites;

    bool operator==(const GroupCall&) const = default;
    QString toString() const;
};

size_t qHash(const GroupCallInvite& invite, size_t seed = 0) noexcept;
size_t qHash(const GroupCall& call, size_t seed = 0) noexcept;

// Text forms shared by the group-call records: a time, an optional value, a list.
namespace record_text {
QString of(const QString& text);
QString of(const Instant& time);
template <typename T> QString of(const std::optional<T>& value) { return value ? of(*value) : QStringLiteral("null"); }
template <typename T> QString ofList(const QList<T>& items)
{
    QStringList parts;
    for (const T& item : items)
        parts << item.toString();
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
}  // namespace record_text

}  // namespace zorva
