/*
 * Listens for refused sessions and sends the router to the sign-in screen, leaving a one-time flag
 * for that screen to collect through takeNotice.
 */
#include "app/features/auth/presentation/session_ended_redirect.h"

#include "app/core/api/token_provider.h"
#include "app/core/router/app_router.h"
#include "app/core/router/location.h"
#include "app/core/router/route_paths.h"
#include "app/features/auth/data/auth_logging.h"

#include <array>
#include <utility>

namespace zorva {

namespace {

// The screens of someone who is signing in or up: a refusal has nothing to take away there.
bool isSigningIn(const QString& path)
{
    // The entries are compared as path prefixes. The PIN lock is not among them, so a refusal
    // there does lead to sign-in.
    static constexpr std::array kEntry = {routes::kLogin,          routes::kRegister,       routes::kTwoFa,
                                          routes::kForgotPassword, routes::kDeviceApproval, routes::kOnboarding};
    for (const char* prefix : kEntry)
        if (pathIsUnder(path, QLatin1String(prefix)))
            return true;
    return false;
}

}  // namespace

// Being a child of the router, this object cannot outlive the reference it holds.
SessionEndedRedirect::SessionEndedRedirect(TokenProvider& tokens, AppRouter& router) : QObject(&router), router_(router)
{
    connect(&tokens, &TokenProvider::sessionRefused, this, &SessionEndedRedirect::onRefused);
}

// Reads and clears the flag in one step, so a second call returns false.
bool SessionEndedRedirect::takeNotice() { return std::exchange(noticeDue_, false); }

void SessionEndedRedirect::onRefused()
{
    if (isSigningIn(Location(router_.currentLocation()).path()))
        return;
    qCInfo(lcAuth).noquote() << "[Auth] the server ended this session; going to sign-in";
    // Set before the navigation, because the sign-in screen may ask for it while being built.
    noticeDue_ = true;
    router_.go(QString::fromLatin1(routes::kLogin));
}

}  // namespace zorva
