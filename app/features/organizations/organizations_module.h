#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// Organisations: the "/tenant" calls and their repository for the whole run, the state holder the
// root view shares between the list, detail and invite screens, and those screens. The detail
// screen calls members through the messenger of the signed-in shell and the call screen.
class OrganizationsModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
