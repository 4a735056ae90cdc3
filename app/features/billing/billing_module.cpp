#include "app/features/billing/billing_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/utils/clock.h"
#include "app/features/billing/data/billing_remote_data_source.h"
#include "app/features/billing/data/billing_repository_impl.h"
#include "app/features/billing/data/voice_billing_bridge.h"
#include "app/features/billing/domain/billing_event_bus.h"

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
    co_return;
}

ZORVA_FEATURE_MODULE(BillingModule)

}  // namespace zorva
