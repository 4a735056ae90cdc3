#pragma once

#include "app/features/call_history/domain/group_call.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace zorva {

// What the user does in a group call, as the server would carry it out. Each operation throws
// on failure; the group-call holder decides what a failure means.
class GroupCallOperations {
public:
    virtual ~GroupCallOperations() = default;

    // A new call with these users invited (in this conversation, when given); answers the call.
    virtual QCoro::Task<GroupCall> create(QStringList inviteeIds, std::optional<QString> conversationId) = 0;
    // Takes part in the call; answers the call as it is then.
    virtual QCoro::Task<GroupCall> join(QString groupCallId) = 0;
    virtual QCoro::Task<> decline(QString groupCallId) = 0;
    virtual QCoro::Task<> leave(QString groupCallId) = 0;
    virtual QCoro::Task<> invite(QString groupCallId, QStringList userIds) = 0;
    virtual QCoro::Task<> kick(QString groupCallId, QString userId) = 0;
    virtual QCoro::Task<> muteAll(QString groupCallId) = 0;
    virtual QCoro::Task<> end(QString groupCallId) = 0;
};

}  // namespace zorva
