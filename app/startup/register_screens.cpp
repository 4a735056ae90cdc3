#include "app/startup/register_screens.h"

#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/features/kyc/presentation/kyc_web_view_screen.h"
#include "app/features/oauth/presentation/oauth_authorize_screen.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"
#include "zorva/build_config.h"

namespace zorva {

void registerScreens(AppRouter& router, ServiceLocator& locator)
{
    // One line per feature, for example: registerAuthScreens(router, locator);
    router.setPageFactory(QString::fromLatin1(routes::kKycWebView), [](const RouteState& state, AppRouter&) {
        return new KycWebViewScreen(state.extra.toString());
    });
    // The consent screen gets a new state holder for this route only.
    router.setPageFactory(QString::fromLatin1(routes::kOAuthAuthorize), [&locator](const RouteState& state, AppRouter& r) {
        OAuthAuthorizeScreen::Navigation navigation;
        navigation.openUrl = [](const QUrl& url) {
            engine::PluginRegistry* plugins = engine::PluginRegistry::current();
            auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
            return launcher && launcher->launch(url);
        };
        QPointer<AppRouter> router(&r);
        navigation.canPop = [router] { return router && router->canPop(); };
        navigation.pop = [router] {
            if (router)
                router->pop();
        };
        return new OAuthAuthorizeScreen(OAuthAuthorizeParams::fromUri(state.location.text()),
                                        locator.get<OAuthAuthorizeBloc>(), std::move(navigation),
                                        QString::fromUtf8(build::kIdWebBaseUrl.data(), build::kIdWebBaseUrl.size()));
    });
}

}  // namespace zorva
