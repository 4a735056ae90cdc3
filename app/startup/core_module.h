#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The services of app/core, installed before every feature: the secure store's facade and the
// account's owner, the caches, the server access (endpoints, device id, REST client, tokens), the
// desktop set-up and notifications, the platform stand-ins, the outbox and its replay, files,
// pictures and the chat wallpaper. It starts the outbox once everything is registered.
class CoreModule final : public FeatureModule {
public:
    QList<DeclaredBox> boxes() const override;
    QCoro::Task<> registerServices(ModuleContext& context) override;
    // The account's one realtime connection, which every feature's realtime events ride on.
    void registerAccountServices(ModuleContext& context) override;
    QCoro::Task<> start(ModuleContext& context) override;
    void addAccountSteps(AccountSteps& steps, ServiceLocator& locator) override;
};

}  // namespace zorva
