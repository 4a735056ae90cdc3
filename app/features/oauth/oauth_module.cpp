/*
 * Wires the consent feature together: registerServices tells the locator how to build the
 * datasource, repository, pending request and bloc, and registerRoutes builds the screen from
 * them. The builders run later, when the locator is asked, and hold references to what they need,
 * so the locator and the clock must outlive them. The screen gets its request from the route's
 * location and its bloc from the locator.
 */
#include "app/features/oauth/oauth_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/router/pending_consent_store.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/secure/secure_storage.h"
#include "app/core/storage/secure/secure_storage_oauth_pending.h"
#include "app/features/oauth/data/oauth_approved_destinations.h"
#include "app/features/oauth/data/oauth_pending_request.h"
#include "app/features/oauth/data/oauth_remote_datasource.h"
#include "app/features/oauth/data/oauth_repository_impl.h"
#include "app/features/oauth/presentation/oauth_authorize_bloc.h"
#include "app/features/oauth/presentation/oauth_authorize_screen.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"
#include "zorva/build_config.h"

#include <QPointer>

namespace zorva {

QCoro::Task<> OAuthModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    locator.registerLazySingleton<OAuthRemoteDatasource>(
        [&locator] { return std::make_shared<OAuthRemoteDatasource>(locator.get<DioClient>()); });
    locator.registerLazySingleton<OAuthRepository>([&locator] {
        return std::make_shared<OAuthRepositoryImpl>(
            locator.get<OAuthRemoteDatasource>(),
            std::make_shared<OAuthApprovedDestinations>(*locator.get<SecureStorage>()));
    });

    // The consent request kept across sign-in; the router and post-login navigation reach it as
    // the pending consent store.
    locator.registerLazySingleton<OAuthPendingRequest>([secureStore = locator.get<SecureStorage>(), &clock] {
        // The storage was looked up while registering, in the capture list, so SecureStorage has
        // to be registered before this module; the clock is held by reference.
        return std::make_shared<OAuthPendingRequest>(std::make_shared<SecureStorageOAuthPending>(*secureStore), clock);
    });
    // Returns the object registered above, so a request saved through either type is seen through
    // the other.
    locator.registerLazySingleton<PendingConsentStore>([&locator] { return locator.get<OAuthPendingRequest>(); });

    // A new consent state holder for every consent screen.
    locator.registerFactory<OAuthAuthorizeBloc>(
        [&locator] { return std::make_shared<OAuthAuthorizeBloc>(locator.get<OAuthRepository>()); });
    // Nothing is awaited, but the co_return is what makes this function a coroutine that yields a
    // task.
    co_return;
}

void OAuthModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // Pointers are copied into the page factory, which runs after this call has returned and
    // context may be gone.
    ServiceLocator* locator = &context.locator;
    engine::PluginRegistry* plugins = context.plugins;
    // The consent screen gets a new state holder for this route only.
    router.setPageFactory(
        QString::fromLatin1(routes::kOAuthAuthorize), [locator, plugins](const RouteState& state, AppRouter&) {
            auto openUrl = [plugins](const QUrl& url) {
                // Without a plugin registry or launcher the result is false, so the screen can
                // tell that nothing was opened.
                auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
                return launcher && launcher->launch(url);
            };
            return new OAuthAuthorizeScreen(
                OAuthAuthorizeParams::fromUri(state.location.text()), locator->get<OAuthAuthorizeBloc>(), openUrl,
                QString::fromUtf8(build::kIdWebBaseUrl.data(), build::kIdWebBaseUrl.size()));
        });
}

ZORVA_FEATURE_MODULE(OAuthModule)

}  // namespace zorva
