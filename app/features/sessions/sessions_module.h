#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The account's sessions and trusted devices: server calls, repository, state holder, screens.
// The server calls and the repository keep nothing of the account and live in the root scope; the
// sessions state holder keeps the account's list and lives in the account scope.
class SessionsModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerAccountServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
