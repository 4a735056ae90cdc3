#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The account: its server calls, its repository (whose sign-out runs the steps every module adds),
// the account state holder, and the sign-in, sign-up, PIN, onboarding and device-approval screens;
// for the signed-in account, the prompt that brings up a sign-in waiting for its approval.
class AuthModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerAccountServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
