/*
 * Binds six route patterns to factories that build their screens when the router asks for a page.
 * Each factory captures its own copy of the services, so the shared pointers in it keep the
 * storage, biometric, notification and account objects alive while the factory exists. The clock
 * is a plain pointer and has to outlive the pages built with it. The routes differ in what they
 * take from the RouteState: nothing, the in-app extra, or the query of a link.
 */
#include "app/features/auth/presentation/splash/account_access_routes.h"

#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/features/auth/presentation/device_approval/device_approval_request_screen.h"
#include "app/features/auth/presentation/device_approval/device_approval_waiting_screen.h"
#include "app/features/auth/presentation/onboarding/onboarding_desktop_screen.h"
#include "app/features/auth/presentation/pin/pin_entry_screen.h"
#include "app/features/auth/presentation/pin/pin_setup_screen.h"
#include "app/features/auth/presentation/splash/splash_screen.h"

namespace zorva {

void registerAccountAccessScreens(AppRouter& router, AccountAccessServices services)
{
    // The reference to the router is used only during registration; the stored factories receive
    // the router again as an argument.
    const auto route = [&router](const char* pattern, AppRouter::PageFactory factory) {
        router.setPageFactory(QString::fromLatin1(pattern), std::move(factory));
    };
    route(routes::kSplash, [services](const RouteState&, AppRouter& r) -> QWidget* {
        return new SplashScreen(r, *services.secure, *services.clock, *services.biometric, services.postLoginNavigate,
                                services.wipeSession);
    });
    route(routes::kPinSetup, [services](const RouteState& state, AppRouter& r) -> QWidget* {
        // Only an in-app navigation carries an extra: a link always comes to set the PIN.
        const bool turnOff = state.extraValue(QString::fromLatin1(routes::kPinSetupTurnOff), false).toBool();
        // Without the extra, turnOff falls back to false and the screen opens to set a PIN.
        return new PinSetupScreen(r, *services.secure, *services.clock,
                                  turnOff ? PinSetupScreen::Purpose::TurnOff : PinSetupScreen::Purpose::Set);
    });
    route(routes::kPinEntry, [services](const RouteState&, AppRouter& r) -> QWidget* {
        return new PinEntryScreen(r, *services.secure, *services.clock, *services.biometric, services.postLoginNavigate,
                                  services.wipeAccount);
    });
    route(routes::kOnboarding, [services](const RouteState&, AppRouter& r) -> QWidget* {
        return new OnboardingDesktopScreen(r, *services.secure,
                                           {*services.notifications, services.requestMicrophone, services.openUrl});
    });
    route(routes::kDeviceApproval, [services](const RouteState& state, AppRouter& r) -> QWidget* {
        // The account service is dereferenced when the page is built, not at registration, so it
        // has to be set before this route is opened.
        return new DeviceApprovalWaitingScreen(r, *services.remote, *services.clock,
                                               DeviceApprovalArgs::fromExtra(state.extra), services.acceptTokens,
                                               services.postLoginNavigate);
    });
    route(routes::kDeviceApprovalRequest, [services](const RouteState& state, AppRouter& r) -> QWidget* {
        const auto query = [&state](const char* key) {
            // A missing query parameter becomes an empty string, so an incomplete link still
            // builds the page.
            return state.queryValue(QString::fromLatin1(key)).value_or(QString());
        };
        // Only an in-app navigation carries an extra; a link never vouches for its details.
        const bool fromServer = state.extraValue(QStringLiteral("detailsFromServer"), false).toBool();
        return new DeviceApprovalRequestScreen(
            r, *services.remote,
            {query("approvalId"), query("deviceInfo"), query("ip"), query("location"), fromServer});
    });
}

}  // namespace zorva
