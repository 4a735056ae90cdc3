#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The wallet: its server calls and repository. They keep nothing of the account (every call asks
// the server with the current token), so they live in the root scope.
class BillingModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
};

}  // namespace zorva
