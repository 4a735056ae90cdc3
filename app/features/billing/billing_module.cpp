#include "app/features/billing/billing_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/utils/clock.h"
#include "app/features/billing/data/billing_remote_data_source.h"
#include "app/features/billing/data/billing_repository_impl.h"
#include "app/features/billing/data/voice_billing_bridge.h"
#include "app/features/billing/domain/billing_event_bus.h"
#include "app/features/billing/presentation/billing_routes.h"
#include "app/features/billing/presentation/insufficient_funds_sheet.h"
#include "app/features/billing/presentation/packages_bloc.h"
#include "app/features/billing/presentation/toggles_bloc.h"
#include "app/features/billing/presentation/transactions_bloc.h"

namespace zorva {

QCoro::Task<> BillingModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    locator.registerLazySingleton<BillingRemoteDataSource>(
        [&locator] { return std::make_shared<BillingRemoteDataSource>(locator.get<DioClient>()); });
    locator.registerLazySingleton<BillingRepository>(
        [&locator] { return std::make_shared<BillingRepositoryImpl>(locator.get<BillingRemoteDataSource>()); });

    // The wallet's realtime events, decoded by the listener that each account's realtime session
    // gets (attachBillingListener) and handed round by the bus; both for the whole run.
    locator.registerLazySingleton<BillingEventBus>([] { return std::make_shared<BillingEventBus>(); });
    locator.registerLazySingleton<BillingSocketListener>(
        [&locator] { return std::make_shared<BillingSocketListener>(locator.ref<BillingEventBus>()); });
    // One bridge per billed voice connection.
    locator.registerFactory<VoiceBillingBridge>([&locator, &clock] {
        return std::make_shared<VoiceBillingBridge>(locator.ref<DioClient>(), locator.ref<BillingEventBus>(), clock);
    });

    // A balance of a screen's own, not loaded yet; and the shared one of the signed-in frame, which
    // loads as soon as it is made.
    locator.registerFactory<BalanceBloc>([&locator] {
        return std::make_shared<BalanceBloc>(locator.ref<BillingEventBus>(), locator.get<BillingRepository>());
    });
    locator.registerLazySingleton<BalanceBloc>(
        [&locator] {
            auto balance =
                std::make_shared<BalanceBloc>(locator.ref<BillingEventBus>(), locator.get<BillingRepository>());
            balance->add(LoadBalance{});
            return balance;
        },
        QString::fromLatin1(BalanceBloc::kGlobalBalance));

    // The wallet pages' own holders, a new one for each page.
    locator.registerFactory<PackagesBloc>(
        [&locator] { return std::make_shared<PackagesBloc>(locator.get<BillingRepository>()); });
    locator.registerFactory<TransactionsBloc>(
        [&locator] { return std::make_shared<TransactionsBloc>(locator.get<BillingRepository>()); });
    locator.registerFactory<TogglesBloc>(
        [&locator] { return std::make_shared<TogglesBloc>(locator.get<BillingRepository>()); });
    co_return;
}

void BillingModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    ServiceLocator* locator = &context.locator;
    BillingScreenServices services;
    services.repository = [locator] { return locator->get<BillingRepository>(); };
    services.newBalance = [locator] { return locator->get<BalanceBloc>(); };
    services.newPackages = [locator] { return locator->get<PackagesBloc>(); };
    services.newTransactions = [locator] { return locator->get<TransactionsBloc>(); };
    services.newToggles = [locator] { return locator->get<TogglesBloc>(); };
    registerBillingScreens(router, std::move(services));

    if (locator->isRegistered<DioClient>())
        locator->ref<DioClient>().setInsufficientFundsPresenter(
            std::make_shared<InsufficientFundsSheetPresenter>(router.view(), router));
}

ZORVA_FEATURE_MODULE(BillingModule)

}  // namespace zorva
