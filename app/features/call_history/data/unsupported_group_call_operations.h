#pragma once

#include "app/features/call_history/domain/group_call_operations.h"

#include <stdexcept>

namespace zorva {

// The identity server offers this client no way to start or manage a group call: every operation
// fails with GroupCallUnsupported, so a holder driven by a screen reports its own failure state.
class GroupCallUnsupported : public std::runtime_error {
public:
    GroupCallUnsupported();
};

class UnsupportedGroupCallOperations final : public GroupCallOperations {
public:
    QCoro::Task<GroupCall> create(QStringList inviteeIds, std::optional<QString> conversationId) override;
    QCoro::Task<GroupCall> join(QString groupCallId) override;
    QCoro::Task<> decline(QString groupCallId) override;
    QCoro::Task<> leave(QString groupCallId) override;
    QCoro::Task<> invite(QString groupCallId, QStringList userIds) override;
    QCoro::Task<> kick(QString groupCallId, QString userId) override;
    QCoro::Task<> muteAll(QString groupCallId) override;
    QCoro::Task<> end(QString groupCallId) override;
};

}  // namespace zorva
