#pragma once

#include "app/core/di/feature_module.h"
#include "app/core/di/service_locator.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/router/shell_scope.h"
#include "app/core/utils/log.h"
#include "app/features/billing/data/billing_socket_listener.h"
#include "app/features/billing/domain/balance_bloc.h"

#include <exception>

namespace zorva {

// The wallet: its server calls and repository, its realtime events and the voice billing bridge,
// and the balance state holders. They keep nothing of the account (every call asks the server with
// the current token), so they live in the root scope; the shared balance is reset at sign-out and
// loaded again at sign-in.
class BillingModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
};

// Puts the wallet's event handlers on the account's realtime session, for as long as the session
// lives (every socket it builds), when the listener is registered. A failure here costs only the
// billing events: it is logged and the session goes on.
inline void attachBillingListener(ServiceLocator& locator, RealtimeSession& session)
{
    try {
        if (!locator.isRegistered<BillingSocketListener>())
            return;
        locator.ref<BillingSocketListener>().attach(
            [&session](const QString& event, BillingSocketListener::Handler handler) {
                session.on(event, &session, std::move(handler));
            });
    } catch (const std::exception& error) {
        logHandled(lcSocket, QStringLiteral("[Socket] billing listener attach skipped"), error);
    }
}

// The signed-in frame hands the shared balance to its screens and app bars under its name.
inline void provideGlobalBalance(ShellScope& scope, ServiceLocator& locator)
{
    const QString name = QString::fromLatin1(BalanceBloc::kGlobalBalance);
    scope.provide<BalanceBloc>([&locator, name] { return locator.get<BalanceBloc>(name); }, name);
}

// The account changed: at sign-out the shared balance, when it exists, forgets the balance shown
// (the next account never sees it); at sign-in it loads the new account's. Before it exists nothing
// happens: it loads when it is made.
inline void followAccount(ServiceLocator& locator, bool signedIn)
{
    auto balance = locator.existing<BalanceBloc>(QString::fromLatin1(BalanceBloc::kGlobalBalance));
    if (!balance)
        return;
    if (signedIn)
        balance->add(LoadBalance{});
    else
        balance->add(ResetBalance{});
}

}  // namespace zorva
