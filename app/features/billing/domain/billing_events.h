#pragma once

#include <QString>

namespace zorva {

// What the server tells the client about the wallet on the realtime connection, decoded
// (BillingSocketListener) and handed round inside the client by BillingEventBus.

// The balance changed; `balancePlanck` is the new balance in planck as decimal text.
struct BalanceChangedEvent {
    QString balancePlanck;
    bool operator==(const BalanceChangedEvent&) const = default;
};

// A billed AI session started.
struct AiSessionStartedEvent {
    bool operator==(const AiSessionStartedEvent&) const = default;
};

// The server ended a billed session: `sessionId` is empty when the server named none; `reason` is
// "no_funds" when the balance ran out, "failed" when the server gave no reason.
struct AiSessionTerminatedEvent {
    QString sessionId;
    QString reason;
    bool operator==(const AiSessionTerminatedEvent&) const = default;
};

// The balance is close to the reserve of a running session.
struct LowBalanceWarningEvent {
    bool operator==(const LowBalanceWarningEvent&) const = default;
};

}  // namespace zorva
