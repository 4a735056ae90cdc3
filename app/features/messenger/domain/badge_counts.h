#pragma once

#include <QCoroTask>

#include <functional>

namespace zorva {

// The counts the messenger's catch-up reads for badges whose data other features own: the missed
// calls and the calendar invitations waiting for an answer. Each owner registers its count with the
// account's services; the messenger asks for it when it counts.
struct MissedCallsCount {
    std::function<QCoro::Task<int>()> count;
};

struct PendingInvitesCount {
    std::function<QCoro::Task<int>()> count;
};

}  // namespace zorva
