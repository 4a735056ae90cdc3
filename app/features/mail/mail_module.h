#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The mailbox on the service's mail domain: its data source, repository and state holder, the
// probe post-login navigation asks, and the mail screens.
class MailModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
