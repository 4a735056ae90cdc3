#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

class AppRouter;
class MessengerBloc;

// The messenger: its stores on disk (conversations, messages, drafts, unsent messages) and its side
// of the mesh for the whole run; for the signed-in account its server access and realtime
// connection, its repository and its state holder, which the holders of other features follow.
class MessengerModule final : public FeatureModule {
public:
    QList<DeclaredBox> boxes() const override;
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerAccountServices(ModuleContext& context) override;
    void addAccountSteps(AccountSteps& steps, ServiceLocator& locator) override;
};

// The messenger's state holder of the signed-in frame, for its screens; the router builds the shell
// before its pages, so a screen built outside it is a fault.
MessengerBloc& shellMessenger(AppRouter& router);

}  // namespace zorva
