/*
 * Forwards each group operation to the matching call of the remote data source. The methods are
 * not coroutines themselves: they move their arguments on and return the source's task as it is,
 * so results and failures reach whoever awaits it without being changed here.
 */
#include "app/features/groups/data/groups_repository_impl.h"

#include "app/features/messenger/data/messenger_remote_data_source.h"

#include <utility>

namespace zorva {

QCoro::Task<ConversationEntity> GroupsRepositoryImpl::createGroup(QString name, QStringList participantIds)
{
    return source_.createGroupConversation(std::move(name), std::move(participantIds));
}

QCoro::Task<std::vector<GroupMemberEntity>> GroupsRepositoryImpl::members(QString conversationId)
{
    return source_.getGroupMembers(std::move(conversationId));
}

QCoro::Task<> GroupsRepositoryImpl::addMembers(QString conversationId, QStringList userIds)
{
    return source_.addGroupMembers(std::move(conversationId), std::move(userIds));
}

QCoro::Task<> GroupsRepositoryImpl::removeMember(QString conversationId, QString userId)
{
    // Both ids are plain strings, so the compiler will not notice if they are swapped; the
    // conversation goes first.
    return source_.removeGroupMember(std::move(conversationId), std::move(userId));
}

QCoro::Task<> GroupsRepositoryImpl::changeRole(QString conversationId, QString userId, QString role)
{
    // Three strings in a row: conversation, user, then role.
    return source_.changeGroupMemberRole(std::move(conversationId), std::move(userId), std::move(role));
}

QCoro::Task<> GroupsRepositoryImpl::update(QString conversationId, GroupInfoChange change)
{
    return source_.updateGroupInfo(std::move(conversationId), std::move(change));
}

QCoro::Task<> GroupsRepositoryImpl::leave(QString conversationId)
{
    return source_.leaveGroup(std::move(conversationId));
}

QCoro::Task<> GroupsRepositoryImpl::remove(QString conversationId)
{
    return source_.deleteGroup(std::move(conversationId));
}

}  // namespace zorva
