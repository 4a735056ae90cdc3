#pragma once

#include "app/features/call_history/data/group_call_dtos.h"
#include "app/features/call_history/domain/group_call_repository.h"

namespace zorva {

class GroupCallRemoteDatasource;

// The server's group calls as domain values: every call and invitation kept, in order.
class GroupCallRepositoryImpl final : public GroupCallRepository {
public:
    explicit GroupCallRepositoryImpl(GroupCallRemoteDatasource& remote) : remote_(remote) {}

    QCoro::Task<QList<GroupCall>> getActiveCallsForMe() override;

    static GroupCall toCallEntity(const GroupCallDto& dto);
    static GroupCallInvite toInviteEntity(const GroupCallInviteDto& dto);

private:
    GroupCallRemoteDatasource& remote_;
};

// The first and last name of the user, trimmed and joined by one space, or `fallbackId` when the
// user, its profile or both names are missing or blank.
QString groupCallDisplayName(const std::optional<UserSummaryDto>& user, const QString& fallbackId);

}  // namespace zorva
