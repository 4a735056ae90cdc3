/*
 * Ties four billing routes to factories that build their pages. The suppliers in the services are
 * called when a factory runs, not at registration, so each page built asks them anew. Only the
 * wallet page takes something from the route, the "preferred" query value.
 */
#include "app/features/billing/presentation/billing_routes.h"

#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/features/billing/domain/balance_bloc.h"
#include "app/features/billing/presentation/ai_toggles_screen.h"
#include "app/features/billing/presentation/packages_bloc.h"
#include "app/features/billing/presentation/pricebook_screen.h"
#include "app/features/billing/presentation/toggles_bloc.h"
#include "app/features/billing/presentation/transactions_bloc.h"
#include "app/features/billing/presentation/transactions_screen.h"
#include "app/features/billing/presentation/wallet_screen.h"

namespace zorva {

void registerBillingScreens(AppRouter& router, BillingScreenServices services)
{
    // The parameter is gone once this function returns, so each factory captures its own copy of
    // the services. A captured reference would dangle when the router calls it.
    router.setPageFactory(QString::fromLatin1(routes::kWallet), [services](const RouteState& state, AppRouter&) {
        return new WalletScreen(services.newBalance(), services.newPackages(),
                                state.queryValue(QStringLiteral("preferred")));
    });
    router.setPageFactory(QString::fromLatin1(routes::kTransactions), [services](const RouteState&, AppRouter&) {
        return new TransactionsScreen(services.newTransactions());
    });
    router.setPageFactory(QString::fromLatin1(routes::kPricebook), [services](const RouteState&, AppRouter&) {
        // This page is given the repository itself and no state holder.
        return new PricebookScreen(services.repository());
    });
    router.setPageFactory(QString::fromLatin1(routes::kAiToggles), [services](const RouteState&, AppRouter&) {
        return new AiTogglesScreen(services.newToggles());
    });
}

}  // namespace zorva
