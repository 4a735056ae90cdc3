#include "app/features/profile/profile_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/cache_service.h"
#include "app/features/profile/data/presence_heartbeat_service.h"
#include "app/features/profile/data/presence_remote_data_source.h"
#include "app/features/profile/data/presence_repository_impl.h"
#include "app/features/profile/data/profile_remote_data_source.h"
#include "app/features/profile/data/profile_repository_impl.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/features/profile/presentation/edit_profile_screen.h"

#include <QGuiApplication>

namespace zorva {

QCoro::Task<> ProfileModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    locator.registerLazySingleton<ProfileRemoteDataSource>(
        [&locator] { return std::make_shared<ProfileRemoteDataSource>(locator.get<DioClient>()); });

    // The presence heartbeat: its server call, its repository, and the service, which follows the
    // application's foreground from its creation on.
    locator.registerLazySingleton<PresenceRemoteDataSource>(
        [&locator] { return std::make_shared<PresenceRemoteDataSource>(locator.ref<DioClient>().rawClient()); });
    locator.registerLazySingleton<IPresenceRepository>(
        [&locator] { return std::make_shared<PresenceRepositoryImpl>(locator.get<PresenceRemoteDataSource>()); });
    locator.registerLazySingleton<PresenceHeartbeatService>([&locator, &clock] {
        auto service = std::make_shared<PresenceHeartbeatService>(locator.ref<IPresenceRepository>(), clock);
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(gui, &QGuiApplication::applicationStateChanged, service.get(),
                             [raw = service.get()](Qt::ApplicationState s) { raw->didChangeAppLifecycleState(s); });
        return service;
    });

    locator.registerLazySingleton<IProfileRepository>([&locator] {
        return std::make_shared<ProfileRepositoryImpl>(locator.get<ProfileRemoteDataSource>(),
                                                       locator.ref<CacheService>());
    });

    // The profile state holder, a new one per lookup; the root view keeps the first.
    locator.registerFactory<ProfileBloc>(
        [&locator] { return std::make_shared<ProfileBloc>(locator.get<IProfileRepository>()); });
    co_return;
}

void ProfileModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    router.setPageFactory(QString::fromLatin1(routes::kProfileEdit), [&router, context](const RouteState&, AppRouter&) {
        return new EditProfileScreen(context.rootHolder<ProfileBloc>(router.view()));
    });
}

ZORVA_FEATURE_MODULE(ProfileModule)

}  // namespace zorva
