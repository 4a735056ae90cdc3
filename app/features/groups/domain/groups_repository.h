#pragma once

#include "app/features/messenger/domain/conversation_entity.h"
#include "app/features/messenger/domain/group_member_entity.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zorva {

// Fields a group update may change; only the given ones reach the server.
struct GroupChange {
    std::optional<QString> name{};
    std::optional<QString> avatarUrl{};
    std::optional<QString> description{};
    std::optional<bool> slowMode{};
    std::optional<bool> topicsEnabled{};
    std::optional<int> autoDeleteDays{};
};

// The server calls of group administration. Each fails with the data source's errors.
class GroupsRepository {
public:
    virtual ~GroupsRepository() = default;

    virtual QCoro::Task<ConversationEntity> createGroup(QString name, QStringList participantIds) = 0;
    virtual QCoro::Task<std::vector<GroupMemberEntity>> members(QString conversationId) = 0;
    virtual QCoro::Task<> addMembers(QString conversationId, QStringList userIds) = 0;
    virtual QCoro::Task<> removeMember(QString conversationId, QString userId) = 0;
    virtual QCoro::Task<> changeRole(QString conversationId, QString userId, QString role) = 0;
    virtual QCoro::Task<> update(QString conversationId, GroupChange change) = 0;
    virtual QCoro::Task<> leave(QString conversationId) = 0;
    virtual QCoro::Task<> remove(QString conversationId) = 0;
};

}  // namespace zorva
