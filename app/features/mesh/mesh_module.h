#pragma once

#include "app/core/di/feature_module.h"
#include "app/core/utils/clock.h"

#include <memory>

namespace zorva {

// The peer-to-peer link (the desktop has none: its transport is a stand-in), the contact key store,
// the messaging service and its status; it starts after each sign-in and stops at sign-out, and the
// contact keys go with the account.
class MeshModule final : public FeatureModule {
public:
    QList<DeclaredBox> boxes() const override;
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void addAccountSteps(AccountSteps& steps, ServiceLocator& locator) override;

private:
    // The clock of the module context, once the services are registered. The account steps outlive
    // the module (start-up lets the modules go once they have started), so they share this slot
    // instead of reaching it through the module.
    using ClockSlot = std::shared_ptr<Clock*>;
    static Clock& clockOf(const ClockSlot& slot) { return *slot ? **slot : Clock::system(); }
    Clock& clock() const { return clockOf(clock_); }

    ClockSlot clock_ = std::make_shared<Clock*>(nullptr);
};

}  // namespace zorva
