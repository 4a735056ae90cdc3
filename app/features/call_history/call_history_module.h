#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The call history's records: the mesh calls and the offline copy of the history (kept for the
// account that filled them), the group calls of the user, the active-call banner's page and the
// group-call holder.
class CallHistoryModule final : public FeatureModule {
public:
    QList<DeclaredBox> boxes() const override;
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerAccountServices(ModuleContext& context) override;
    void addAccountSteps(AccountSteps& steps, ServiceLocator& locator) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
