#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The mailbox; post-login navigation asks it whether the user has one, and its set-up page.
class MailModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
