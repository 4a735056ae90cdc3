#include "app/features/sessions/presentation/sessions_routes.h"

#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/features/sessions/presentation/session_presenters.h"
#include "app/features/sessions/presentation/sessions_screen.h"
#include "app/features/sessions/presentation/trusted_devices_screen.h"

#include <QPointer>

namespace zorva {

namespace {
// Back to where the screen was pushed from; a screen reached directly goes to the settings.
std::function<void()> backFrom(AppRouter& router)
{
    QPointer<AppRouter> r(&router);
    return [r] {
        if (!r)
            return;
        if (r->canPop())
            r->pop();
        else
            r->go(QString::fromLatin1(routes::kSettings));
    };
}
}  // namespace

void registerSessionsScreens(AppRouter& router, SessionsScreenServices services)
{
    router.setPageFactory(QString::fromLatin1(routes::kSessions), [services](const RouteState&, AppRouter& r) {
        SessionsScreen::Hooks hooks;
        hooks.back = backFrom(r);
        hooks.showSheet = showSessionSheet;
        return new SessionsScreen(services.sessionsBloc(), *services.clock, std::move(hooks));
    });
    router.setPageFactory(QString::fromLatin1(routes::kTrustedDevices), [services](const RouteState&, AppRouter& r) {
        TrustedDevicesScreen::Hooks hooks;
        hooks.back = backFrom(r);
        hooks.confirm = askRevokeConfirmation;
        return new TrustedDevicesScreen(services.auth, services.profile, std::move(hooks));
    });
}

}  // namespace zorva
