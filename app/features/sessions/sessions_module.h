#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The account's sessions and trusted devices: server calls, repository, state holder, screens.
// They live in the root scope: the repository keeps nothing of the account, and the root view holds
// the sessions state holder for the whole run.
class SessionsModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
