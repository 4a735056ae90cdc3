#pragma once

#include "app/core/platform/call_kit.h"

namespace zorva {

// No incoming-call integration: no event (the listener is told at once that none will come), no
// active call, nothing to end.
class CallKitDesktop final : public CallKitPlatform {
public:
    void listen(std::function<void(const CallKitEvent&)> onEvent, std::function<void()> onDone) override;
    QCoro::Task<QList<QVariantMap>> activeCalls() override;
    QCoro::Task<> endAllCalls() override;
};

}  // namespace zorva
