/*
 * An abstract set of asynchronous group operations, keyed by conversation id and user id, that
 * lets the groups' state holder work without knowing how the calls are sent. Creating a group and
 * listing members yield data; the other calls yield only completion or an error.
 */
#pragma once

#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/group_info_change.h"
#include "app/features/messenger/domain/group_member_entity.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <vector>

namespace zorva {

// The server calls of group administration. Each fails with the data source's errors.
class GroupsRepository {
public:
    virtual ~GroupsRepository() = default;

    // Strings are taken by value, here and below: a coroutine may suspend and go on after the
    // caller's own strings are gone.
    virtual QCoro::Task<ConversationEntity> createGroup(QString name, QStringList participantIds) = 0;
    virtual QCoro::Task<std::vector<GroupMemberEntity>> members(QString conversationId) = 0;
    virtual QCoro::Task<> addMembers(QString conversationId, QStringList userIds) = 0;
    virtual QCoro::Task<> removeMember(QString conversationId, QString userId) = 0;
    virtual QCoro::Task<> changeRole(QString conversationId, QString userId, QString role) = 0;
    virtual QCoro::Task<> update(QString conversationId, GroupInfoChange change) = 0;
    virtual QCoro::Task<> leave(QString conversationId) = 0;
    virtual QCoro::Task<> remove(QString conversationId) = 0;
};

}  // namespace zorva
