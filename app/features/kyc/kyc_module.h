#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// Identity verification: the launcher that opens its page on the router, and that page.
class KycModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
