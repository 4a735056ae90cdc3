/*
 * Registers a page factory with the router for each of the five sign-in routes. A factory runs
 * when the router needs the page, and only then asks the services for the bloc and builds the
 * screen with its navigation hooks. Values that one screen hands to the next travel in the route
 * state's extras.
 */
#include "app/features/auth/presentation/auth_routes.h"

#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/features/auth/presentation/screens/forgot_password_screen.h"
#include "app/features/auth/presentation/screens/login_screen.h"
#include "app/features/auth/presentation/screens/register_screen.h"
#include "app/features/auth/presentation/screens/two_fa_screen.h"
#include "app/features/auth/presentation/screens/verify_email_screen.h"

namespace zorva {

namespace {

// Bundles what a screen needs to move on: the callback to run after sign-in and a test of whether
// the screen is the current page. The test compares pointers and holds the router by reference, so
// the router must outlive every screen given this bundle.
AuthNavigation navigationOf(AppRouter& router, const AuthScreenServices& services)
{
    AuthNavigation navigation;
    navigation.postLoginNavigate = services.postLoginNavigate;
    navigation.isOnTop = [&router](const QWidget* screen) { return router.currentPage() == screen; };
    return navigation;
}

}  // namespace

// Each factory below captures its own copy of services, since the parameter is gone by the time a
// page is built.
void registerAuthScreens(AppRouter& router, AuthScreenServices services)
{
    const auto route = [&router](const char* pattern, AppRouter::PageFactory factory) {
        router.setPageFactory(QString::fromLatin1(pattern), std::move(factory));
    };
    route(routes::kLogin, [services](const RouteState&, AppRouter& r) -> QWidget* {
        auto* screen = new LoginScreen(services.authBloc(), navigationOf(r, services));
        // The hook is optional, so it is tested before it is called. It is asked anew for each
        // login page built, and the screen receives signInNotKeptTold along with the notice.
        if (services.signInNotKeptDue && services.signInNotKeptDue())
            screen->showSignInNotKept(services.signInNotKeptTold);
        // Checked independently of the notice above, so one login page can be given both.
        if (services.sessionEndedDue && services.sessionEndedDue())
            screen->showSessionEnded();
        return screen;
    });
    route(routes::kRegister, [services](const RouteState&, AppRouter& r) -> QWidget* {
        return new RegisterScreen(services.authBloc(), navigationOf(r, services));
    });
    route(routes::kForgotPassword, [services](const RouteState&, AppRouter& r) -> QWidget* {
        return new ForgotPasswordScreen(services.authBloc(), navigationOf(r, services));
    });
    route(routes::kTwoFa, [services](const RouteState& state, AppRouter& r) -> QWidget* {
        // A route opened without the extra yields an empty challenge token instead of failing
        // here.
        return new TwoFAScreen(services.authBloc(), navigationOf(r, services),
                               state.extraValue(QStringLiteral("challengeToken"), QString()).toString());
    });
    route(routes::kVerifyEmail, [services](const RouteState& state, AppRouter& r) -> QWidget* {
        // The email likewise falls back to empty, and the screen gets a null profile bloc when the
        // services provide no source for one.
        return new VerifyEmailScreen(services.authBloc(), navigationOf(r, services),
                                     state.extraValue(QStringLiteral("email"), QString()).toString(),
                                     services.profileBloc ? services.profileBloc() : nullptr);
    });
}

}  // namespace zorva
