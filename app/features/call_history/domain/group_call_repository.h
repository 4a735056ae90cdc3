#pragma once

#include "app/features/call_history/domain/group_call.h"

#include <QCoroTask>
#include <QList>

namespace zorva {

// The group calls of the signed-in user, as the server knows them now.
class GroupCallRepository {
public:
    virtual ~GroupCallRepository() = default;

    // Every call that concerns the user, in the server's order, whatever its status. A server
    // failure arrives as ApiException, an answer that does not decode as JsonDecodeError: one bad
    // call fails the whole answer.
    virtual QCoro::Task<QList<GroupCall>> getActiveCallsForMe() = 0;
};

}  // namespace zorva
