/*
 * Connects the two session routes to factories that build their screens. Each factory keeps its
 * own copy of the services and fills the screen's hooks with the presenter functions, so the
 * screens themselves do not depend on how a question is shown.
 */
#include "app/features/sessions/presentation/sessions_routes.h"

#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/features/sessions/presentation/session_presenters.h"
#include "app/features/sessions/presentation/sessions_screen.h"
#include "app/features/sessions/presentation/trusted_devices_bloc.h"
#include "app/features/sessions/presentation/trusted_devices_screen.h"

namespace zorva {

void registerSessionsScreens(AppRouter& router, SessionsScreenServices services)
{
    router.setPageFactory(QString::fromLatin1(routes::kSessions), [services](const RouteState&, AppRouter&) {
        SessionsScreen::Hooks hooks;
        hooks.showSheet = showSessionSheet;
        // The clock is dereferenced and sessionsBloc is called without a check, so both must be
        // set by the time the page is built. The screen keeps a reference to the clock, which
        // therefore has to outlive it.
        return new SessionsScreen(services.sessionsBloc(), *services.clock, std::move(hooks));
    });
    router.setPageFactory(QString::fromLatin1(routes::kTrustedDevices), [services](const RouteState&, AppRouter&) {
        TrustedDevicesScreen::Hooks hooks;
        hooks.confirm = askRevokeConfirmation;
        return new TrustedDevicesScreen(std::make_shared<TrustedDevicesBloc>(services.trustedDevices),
                                        std::move(hooks));
    });
}

}  // namespace zorva
