#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The user's profile sections: their REST calls, the sections screen and its voice editor.
class ProfileSectionsModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
