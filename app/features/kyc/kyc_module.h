#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// Identity verification: the "/kyc" calls and their repository, the state holder the root view
// keeps for the verification screen, the launcher that opens the vendor's page on the router, and
// the two pages.
class KycModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
