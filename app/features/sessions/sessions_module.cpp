/*
 * Registers factories for the session services and hands the screens what they need. Each factory
 * looks up its own dependency only when it runs, so the chain from DioClient through data source
 * and repository to SessionsBloc is built on demand. The bloc is registered in a separate step for
 * the account, while the routes get their services through the route context.
 */
#include "app/features/sessions/sessions_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/utils/clock.h"
#include "app/features/sessions/data/sessions_remote_data_source.h"
#include "app/features/sessions/data/sessions_repository_impl.h"
#include "app/features/sessions/data/trusted_devices_remote_data_source.h"
#include "app/features/sessions/presentation/sessions_bloc.h"
#include "app/features/sessions/presentation/sessions_routes.h"

namespace zorva {

namespace {

// The sessions screen shows the signed-in account's sessions state holder.
SessionsScreenServices sessionsScreenServices(const RouteContext& context)
{
    SessionsScreenServices services;
    // The bloc is looked up at each call, not when the routes are registered, because it belongs
    // to an account that may come later. The callback keeps a pointer to the locator, which
    // therefore has to outlive it.
    services.sessionsBloc = [locator = &context.locator] { return locator->get<SessionsBloc>(); };
    services.clock = &context.clock;
    services.trustedDevices = context.locator.get<TrustedDevicesRemoteDataSource>();
    return services;
}

}  // namespace

QCoro::Task<> SessionsModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<SessionsRemoteDataSource>(
        [&locator] { return std::make_shared<SessionsRemoteDataSource>(locator.get<DioClient>()); });
    locator.registerLazySingleton<SessionsRepositoryImpl>(
        [&locator] { return std::make_shared<SessionsRepositoryImpl>(locator.get<SessionsRemoteDataSource>()); });
    // Forwards to the registration above, so the interface and the concrete class lead to one
    // shared repository and not to two.
    locator.registerLazySingleton<ISessionRepository>([&locator] { return locator.get<SessionsRepositoryImpl>(); });
    locator.registerLazySingleton<TrustedDevicesRemoteDataSource>(
        [&locator] { return std::make_shared<TrustedDevicesRemoteDataSource>(locator.get<DioClient>()); });
    co_return;
}

void SessionsModule::registerAccountServices(ModuleContext& context)
{
    // The account's sessions list: one state holder per signed-in account, gone with it.
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<SessionsBloc>(
        [&locator] { return std::make_shared<SessionsBloc>(locator.get<ISessionRepository>()); });
}

void SessionsModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    registerSessionsScreens(router, sessionsScreenServices(context));
}

ZORVA_FEATURE_MODULE(SessionsModule)

}  // namespace zorva
