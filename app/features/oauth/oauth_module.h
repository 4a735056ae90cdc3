#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// Consent for outside applications: server calls, repository, the request kept across sign-in
// (the router's pending consent store), and the consent screen with its state holder.
class OAuthModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
