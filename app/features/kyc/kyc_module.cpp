/*
 * Wires identity verification into the app in two steps: factories go into the service locator,
 * and page builders go to the router. Nothing is built here; the lambdas run later, when a service
 * is looked up or a page is opened. They hold pointers and references to the locator, router,
 * clock and plugin registry, so those objects must outlive every lookup and page build.
 */
#include "app/features/kyc/kyc_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/platform/kyc_launcher_desktop.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/cache_service.h"
#include "app/features/kyc/data/kyc_remote_data_source.h"
#include "app/features/kyc/data/kyc_repository_impl.h"
#include "app/features/kyc/presentation/kyc_bloc.h"
#include "app/features/kyc/presentation/kyc_screen.h"
#include "app/features/kyc/presentation/kyc_web_view_screen.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zorva {

QCoro::Task<> KycModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    // Without the app's router, as in tests, no launcher is registered.
    if (AppRouter* router = context.router) {
        // The router is captured as a plain pointer and dereferenced on the first lookup.
        locator.registerLazySingleton<KycLauncherPlatform>(
            [router] { return std::make_shared<KycLauncherDesktop>(*router); });
    }
    // Dependencies are looked up inside the lambda, not at registration, so the order of these
    // registrations does not matter.
    locator.registerLazySingleton<KycRemoteDataSource>(
        [&locator] { return std::make_shared<KycRemoteDataSource>(locator.ref<DioClient>()); });
    // The return type is spelled out because the lambda would otherwise deduce a pointer to
    // KycRepositoryImpl rather than to the interface.
    locator.registerLazySingleton<IKycRepository>([&locator]() -> std::shared_ptr<IKycRepository> {
        return std::make_shared<KycRepositoryImpl>(locator.get<KycRemoteDataSource>(), locator.ref<CacheService>());
    });
    // A new holder per lookup; the root view keeps the one the verification screen shows.
    locator.registerFactory<KycBloc>([&locator] { return std::make_shared<KycBloc>(locator.get<IKycRepository>()); });
    // Nothing above is awaited; this statement is what makes the function a coroutine.
    co_return;
}

void KycModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    engine::PluginRegistry* plugins = context.plugins;
    Clock* pageClock = &context.clock;
    router.setPageFactory(
        QString::fromLatin1(routes::kKycWebView), [plugins, pageClock](const RouteState& state, AppRouter&) {
            KycWebViewScreen::Services services;
            // The plugin is looked up on each call. Without a registry or the plugin the answer is
            // false, the same as for a launch that fails.
            services.openInBrowser = [plugins](const QUrl& url) {
                auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
                return launcher && launcher->launch(url);
            };
            services.copyToClipboard = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
            services.clock = pageClock;
            return new KycWebViewScreen(state.extra.toString(), std::move(services));
        });
    ServiceLocator* locator = &context.locator;
    Clock* clock = &context.clock;
    // The route context is captured by copy because the reference parameter cannot be relied on
    // after this method returns.
    router.setPageFactory(
        QString::fromLatin1(routes::kKyc), [context, locator, clock](const RouteState&, AppRouter& r) {
            // Checked first because the launcher is registered only when there is a router;
            // otherwise the screen receives a null launcher.
            std::shared_ptr<KycLauncherPlatform> launcher =
                locator->isRegistered<KycLauncherPlatform>() ? locator->get<KycLauncherPlatform>() : nullptr;
            return new KycScreen(context.rootHolder<KycBloc>(r.view()), std::move(launcher), *clock);
        });
}

ZORVA_FEATURE_MODULE(KycModule)

}  // namespace zorva
