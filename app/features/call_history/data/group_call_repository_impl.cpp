/*
 * Maps the fetched group call DTOs to domain values. getActiveCallsForMe() awaits the remote, then
 * toCallEntity() converts each call and uses toInviteEntity() for its invitations. A failed fetch
 * throws out of the await before any mapping starts.
 */
#include "app/features/call_history/data/group_call_repository_impl.h"

#include "app/features/call_history/data/group_call_remote_datasource.h"

namespace zorva {

namespace {

std::optional<QString> avatarOf(const std::optional<UserSummaryDto>& user)
{
    return user && user->profile ? user->profile->avatarUrl : std::nullopt;
}

}  // namespace

QString groupCallDisplayName(const std::optional<UserSummaryDto>& user, const QString& fallbackId)
{
    if (!user || !user->profile)
        return fallbackId;
    const QString first = user->profile->firstName.value_or(QString()).trimmed();
    const QString last = user->profile->lastName.value_or(QString()).trimmed();
    // With one name blank, the joining space ends up at an edge and the outer trim removes it: ""
    // and "Lee" give " Lee", then "Lee".
    const QString name = (first + QLatin1Char(' ') + last).trimmed();
    return name.isEmpty() ? fallbackId : name;
}

GroupCallInvite GroupCallRepositoryImpl::toInviteEntity(const GroupCallInviteDto& dto)
{
    GroupCallInvite invite;
    invite.id = dto.id;
    invite.userId = dto.userId;
    invite.displayName = groupCallDisplayName(dto.user, dto.userId);
    invite.avatarUrl = avatarOf(dto.user);
    // The cast keeps only the number, so both enums must list their values in the same order;
    // Joined is 1 in the DTO.
    invite.status = static_cast<GroupCallInviteStatus>(dto.status);
    invite.joinedAt = dto.joinedAt;
    invite.leftAt = dto.leftAt;
    return invite;
}

GroupCall GroupCallRepositoryImpl::toCallEntity(const GroupCallDto& dto)
{
    GroupCall call;
    call.id = dto.id;
    call.livekitRoomName = dto.livekitRoomName;
    call.hostUserId = dto.hostUserId;
    call.hostDisplayName = groupCallDisplayName(dto.host, dto.hostUserId);
    call.hostAvatarUrl = avatarOf(dto.host);
    // Depends on matching enum order in the same way as the invitation status.
    call.status = static_cast<GroupCallStatus>(dto.status);
    call.startedAt = dto.startedAt;
    call.invites.reserve(dto.invites.size());
    for (const GroupCallInviteDto& invite : dto.invites)
        call.invites.append(toInviteEntity(invite));
    return call;
}

QCoro::Task<QList<GroupCall>> GroupCallRepositoryImpl::getActiveCallsForMe()
{
    const QList<GroupCallDto> dtos = co_await remote_.getActive();
    QList<GroupCall> calls;
    calls.reserve(dtos.size());
    for (const GroupCallDto& dto : dtos)
        calls.append(toCallEntity(dto));
    co_return calls;
}

}  // namespace zorva
