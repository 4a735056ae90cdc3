/*
 * Connects the profile feature to the application in two steps. Service registration hands the
 * locator factory lambdas for the data sources, repositories, heartbeat service and profile state
 * holder, and route registration hands the router page factories that build the screens. The
 * screens take their dependencies mostly as callbacks in a Services struct, so much of the lookup
 * happens when a callback runs, not when the page is built. The profile, edit and AI twin pages
 * take their state holder from the root view and so work on the same profile state.
 */
#include "app/features/profile/profile_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/desktop/window/window_foreground.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/image_cache.h"
#include "app/core/platform/image_picker.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/cache_service.h"
#include "app/core/widgets/desktop_share.h"
#include "app/features/billing/domain/billing_repository.h"
#include "app/features/profile/data/presence_heartbeat_service.h"
#include "app/features/profile/data/presence_remote_data_source.h"
#include "app/features/profile/data/presence_repository_impl.h"
#include "app/features/profile/data/profile_remote_data_source.h"
#include "app/features/profile/data/profile_repository_impl.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/features/profile/presentation/ai_twin_screen.h"
#include "app/features/profile/presentation/edit_profile_screen.h"
#include "app/features/profile/presentation/screens/profile_screen.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/media/code_scanner.h"
#include "engine/plugins/media/media_backend.h"

#include <QGuiApplication>
#include <QJsonObject>

namespace zorva {

QCoro::Task<> ProfileModule::registerServices(ModuleContext& context)
{
    // The lambdas below capture these references, not the context, so they stay valid after this
    // coroutine ends as long as the locator and the clock themselves live.
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    locator.registerLazySingleton<ProfileRemoteDataSource>(
        [&locator] { return std::make_shared<ProfileRemoteDataSource>(locator.get<DioClient>()); });

    // The presence heartbeat: its server call, its repository, and the service, which follows the
    // application's foreground from its creation on. Focus is not the foreground on a desktop: a
    // user working in another window beside the app is still present while a window of it is on
    // screen.
    locator.registerLazySingleton<PresenceRemoteDataSource>(
        [&locator] { return std::make_shared<PresenceRemoteDataSource>(locator.ref<DioClient>().rawClient()); });
    locator.registerLazySingleton<IPresenceRepository>(
        [&locator] { return std::make_shared<PresenceRepositoryImpl>(locator.get<PresenceRemoteDataSource>()); });
    locator.registerLazySingleton<PresenceHeartbeatService>([&locator, &clock] {
        auto service = std::make_shared<PresenceHeartbeatService>(locator.ref<IPresenceRepository>(), clock);
        // The cast gives null under a plain QCoreApplication or with no application at all; the
        // service then runs without window tracking and keeps its initial foreground value.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            auto* windows = new WindowForeground(service.get());
            // The signal reports later changes only, so the present state is handed over once by
            // hand.
            service->setForeground(windows->isForeground());
            // The service is also the connection's context object, so Qt drops the connection when
            // the service is destroyed and the raw pointer is not used afterwards. Capturing the
            // shared pointer instead would let the service keep itself alive.
            QObject::connect(windows, &WindowForeground::changed, service.get(),
                             [raw = service.get()](bool foreground) { raw->setForeground(foreground); });
        }
        return service;
    });

    locator.registerLazySingleton<IProfileRepository>([&locator] {
        return std::make_shared<ProfileRepositoryImpl>(locator.get<ProfileRemoteDataSource>(),
                                                       locator.ref<CacheService>());
    });

    // The profile state holder, a new one per lookup; the root view keeps the first.
    locator.registerFactory<ProfileBloc>(
        [&locator] { return std::make_shared<ProfileBloc>(locator.get<IProfileRepository>()); });
    // Nothing is awaited here; the co_return makes the function a coroutine, as its Task return
    // type needs.
    co_return;
}

namespace {

// The own profile screen: the root view's profile holder, the avatar and user-name calls, the
// image picker, the share sheet and the media library's camera scanner.
QWidget* profileScreen(AppRouter& router, const RouteContext& context)
{
    ServiceLocator& locator = context.locator;
    engine::PluginRegistry* plugins = context.plugins;
    ProfileScreen::Services services;
    // A locator lookup would build a separate ProfileBloc, because that type is registered as a
    // factory, and edits made on another page would not show here.
    services.bloc = context.rootHolder<ProfileBloc>(router.view());
    services.clock = &context.clock;
    services.images = &locator.ref<ImageCache>();
    services.uploadAvatar = [&locator](QByteArray jpeg) {
        return locator.ref<ProfileRemoteDataSource>().uploadAvatar(std::move(jpeg));
    };
    services.setUsername = [&locator](QString name) {
        return locator.ref<ProfileRemoteDataSource>().setUsername(std::move(name));
    };
    // Reads the cache anew on each call. No cached profile and a profile without a text
    // "avatarUrl" both give an empty string.
    services.cachedAvatarUrl = [&locator] {
        const std::optional<QJsonObject> cached = locator.ref<CacheService>().getProfile();
        return cached ? cached->value(QStringLiteral("avatarUrl")).toString() : QString();
    };
    // The picking and camera callbacks share this one picker and keep it alive after this function
    // returns. Without a plugin registry it is built with null backends.
    auto picker = std::make_shared<ImagePicker>(plugins ? plugins->get<engine::FileDialogsPlugin>() : nullptr,
                                                CameraCapture(plugins ? &plugins->mediaBackend() : nullptr));
    services.pickImage = [picker](ImageSource source, PickImageOptions options) {
        return picker->pickImage(source, std::move(options));
    };
    services.hasCamera = [picker] { return picker->hasCamera(); };
    // Looked up once per screen. When no share service is registered the pointer stays null and
    // the share callback does nothing.
    std::shared_ptr<DesktopShare> share = locator.isRegistered<DesktopShare>() ? locator.get<DesktopShare>() : nullptr;
    services.share = [share](const QWidget* anchor, const QString& text) {
        if (share)
            share->shareText(anchor, text);
    };
    // Returns null without a plugin registry or a media backend, so the screen must check the
    // result.
    services.makeScanner = [plugins]() -> engine::CodeScanner* {
        engine::MediaBackend* media = plugins ? plugins->mediaBackend().backend() : nullptr;
        return media ? media->createCodeScanner(nullptr) : nullptr;
    };
    return new ProfileScreen(std::move(services));
}

// The AI twin's settings: the root view's profile holder and the billing toggle "ai_twin".
QWidget* aiTwinScreen(AppRouter& router, const RouteContext& context)
{
    ServiceLocator& locator = context.locator;
    AiTwinScreen::Services services;
    services.bloc = context.rootHolder<ProfileBloc>(router.view());
    services.clock = &context.clock;
    services.readToggle = [&locator]() -> QCoro::Task<std::optional<bool>> {
        // The local shared pointer lives in the coroutine frame and keeps the repository alive
        // across the await. The lambda's capture is read only before the first suspension, so the
        // coroutine does not need the lambda object after that.
        std::shared_ptr<BillingRepository> billing = locator.get<BillingRepository>();
        const QList<FeatureToggleEntity> toggles = co_await billing->getToggles();
        for (const FeatureToggleEntity& toggle : toggles)
            if (toggle.featureKey == QLatin1String(AiTwinScreen::kToggleKey))
                co_return toggle.enabled;
        // No entry with this key is reported as "unknown", which differs from a toggle that is
        // present and false.
        co_return std::nullopt;
    };
    services.writeToggle = [&locator](bool enabled) -> QCoro::Task<> {
        std::shared_ptr<BillingRepository> billing = locator.get<BillingRepository>();
        const QString key = QString::fromLatin1(AiTwinScreen::kToggleKey);
        co_await billing->setToggle(key, enabled);
    };
    return new AiTwinScreen(std::move(services));
}

}  // namespace

void ProfileModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // The context is copied into the factory, since the page is built after this call has
    // returned; the router is held by reference and must outlive its factories.
    router.setPageFactory(QString::fromLatin1(routes::kProfile),
                          [&router, context](const RouteState&, AppRouter&) { return profileScreen(router, context); });
    router.setPageFactory(QString::fromLatin1(routes::kProfileEdit), [&router, context](const RouteState&, AppRouter&) {
        return new EditProfileScreen(context.rootHolder<ProfileBloc>(router.view()));
    });
    // Both paths build their own screen, on the same profile holder.
    for (const char* path : {routes::kProfileAiTwin, routes::kAiTwinFullWindow})
        router.setPageFactory(QString::fromLatin1(path), [&router, context](const RouteState&, AppRouter&) {
            return aiTwinScreen(router, context);
        });
}

ZORVA_FEATURE_MODULE(ProfileModule)

}  // namespace zorva
