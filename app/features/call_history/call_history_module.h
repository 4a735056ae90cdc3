#pragma once

#include "app/core/di/feature_module.h"

#include <functional>

class QObject;

namespace zorva {

class CallEvents;
class MessengerBloc;

// Calls `refresh` (while `context` lives) when a call may have left a new item in the server's
// history: the server says a call of one of the user's conversations ended (the other side hung
// up, declined or gave up ringing), or a system message arrives, which is how the server writes
// every finished call into its conversation, also for the side that ended it. Either may be absent.
void watchCallEnds(CallEvents* events, MessengerBloc* messenger, QObject* context, std::function<void()> refresh);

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
