#pragma once

#include "app/core/di/feature_module.h"
#include "app/core/utils/clock.h"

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
    Clock& clock() const { return clock_ ? *clock_ : Clock::system(); }

    Clock* clock_ = nullptr;
};

}  // namespace zorva
