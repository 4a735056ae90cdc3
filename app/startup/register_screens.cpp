#include "app/startup/register_screens.h"

#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/features/kyc/presentation/kyc_web_view_screen.h"

namespace zorva {

void registerScreens(AppRouter& router, ServiceLocator& locator)
{
    // One line per feature, for example: registerAuthScreens(router, locator);
    (void)locator;
    router.setPageFactory(QString::fromLatin1(routes::kKycWebView), [](const RouteState& state, AppRouter&) {
        return new KycWebViewScreen(state.extra.toString());
    });
}

}  // namespace zorva
