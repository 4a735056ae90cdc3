#pragma once

#include "app/features/billing/domain/billing_events.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace zorva {

// The billing of one assistant voice session as the screen uses it: opened before the voice socket,
// closed with the session's whole seconds, and ended by the server when the balance runs out.
class VoiceBillingPort {
public:
    using OnTerminated = std::function<void(const AiSessionTerminatedEvent&)>;
    virtual ~VoiceBillingPort() = default;

    // Fails when the server refuses to open a session.
    virtual QCoro::Task<> start() = 0;
    virtual std::optional<QString> billingSessionId() const = 0;
    // Never fails.
    virtual QCoro::Task<> stop(std::int64_t durationSec) = 0;
    virtual QCoro::Task<> dispose() = 0;
    // Who hears the server's end of the session; an empty function stops the forwarding.
    virtual void setOnTerminated(OnTerminated handler) = 0;
};

}  // namespace zorva
