#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The own profile: its server calls, repository and state holder, the edit screen, and presence.
class ProfileModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
