#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// Calls: the lines held across screens, and the call page.
class CallsModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerAccountServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
