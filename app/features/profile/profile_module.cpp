#include "app/features/profile/profile_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/storage/cache_service.h"
#include "app/features/profile/data/presence_heartbeat_service.h"
#include "app/features/profile/data/presence_remote_data_source.h"
#include "app/features/profile/data/presence_repository_impl.h"
#include "app/features/profile/data/profile_remote_data_source.h"
#include "app/features/profile/domain/profile_bloc.h"

#include <QGuiApplication>
#include <QJsonObject>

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

    // The profile state holder, a new one per lookup; the root view keeps the first.
    locator.registerFactory<ProfileBloc>([&locator] {
        ProfileBloc::Source source;
        source.cached = [&locator] { return locator.ref<CacheService>().getProfile(); };
        source.fetch = [&locator]() -> QCoro::Task<QJsonObject> {
            QJsonObject profile = co_await locator.ref<ProfileRemoteDataSource>().getProfile();
            co_return profile;
        };
        return std::make_shared<ProfileBloc>(std::move(source));
    });
    co_return;
}

ZORVA_FEATURE_MODULE(ProfileModule)

}  // namespace zorva
