/*
 * Declares the groups repository that works through a remote data source. It keeps no group data
 * of its own, so each call goes to the source.
 */
#pragma once

#include "app/features/groups/domain/groups_repository.h"

namespace zorva {

// A forward declaration is enough here because only a reference is held; the .cpp includes the
// full type.
class MessengerRemoteDataSource;

// Group administration over the messenger's REST calls: groups are conversations on the server.
class GroupsRepositoryImpl final : public GroupsRepository {
public:
    explicit GroupsRepositoryImpl(MessengerRemoteDataSource& source) : source_(source) {}

    QCoro::Task<ConversationEntity> createGroup(QString name, QStringList participantIds) override;
    QCoro::Task<std::vector<GroupMemberEntity>> members(QString conversationId) override;
    QCoro::Task<> addMembers(QString conversationId, QStringList userIds) override;
    QCoro::Task<> removeMember(QString conversationId, QString userId) override;
    QCoro::Task<> changeRole(QString conversationId, QString userId, QString role) override;
    QCoro::Task<> update(QString conversationId, GroupInfoChange change) override;
    QCoro::Task<> leave(QString conversationId) override;
    QCoro::Task<> remove(QString conversationId) override;

private:
    // Not owned: the source must outlive this repository and the tasks it has handed out.
    MessengerRemoteDataSource& source_;
};

}  // namespace zorva
