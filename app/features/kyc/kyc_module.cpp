#include "app/features/kyc/kyc_module.h"

#include "app/core/di/service_locator.h"
#include "app/core/platform/kyc_launcher_desktop.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/features/kyc/presentation/kyc_web_view_screen.h"

namespace zorva {

QCoro::Task<> KycModule::registerServices(ModuleContext& context)
{
    // Without the app's router, as in tests, no launcher is registered.
    if (AppRouter* router = context.router) {
        context.locator.registerLazySingleton<KycLauncherPlatform>(
            [router] { return std::make_shared<KycLauncherDesktop>(*router); });
    }
    co_return;
}

void KycModule::registerRoutes(AppRouter& router, RouteContext&)
{
    router.setPageFactory(QString::fromLatin1(routes::kKycWebView), [](const RouteState& state, AppRouter&) {
        return new KycWebViewScreen(state.extra.toString());
    });
}

ZORVA_FEATURE_MODULE(KycModule)

}  // namespace zorva
