/*
 * Decides for one location whether it passes, shown by an empty optional, or which location
 * replaces it. decide() goes from the special cases to the general rule and asks the session only
 * when the path calls for it; globalRedirect() wraps it and turns an exception into a redirect to
 * sign-in. The places it redirects to are themselves open, so checking one of them again lets it
 * through and the redirects cannot loop.
 */
#include "app/core/router/global_redirect.h"
#include "app/core/router/deep_link_logging.h"
#include "app/core/utils/log.h"

#include <QLatin1String>

#include <array>
#include <exception>

namespace zorva {

namespace {

const QString kLogin = QStringLiteral("/auth/login");
const QString kSplash = QStringLiteral("/splash");
const QString kPinEntry = QStringLiteral("/auth/pin-entry");
const QString kPinSetup = QStringLiteral("/auth/pin-setup");

bool isOpen(const QString& path)
{
    static constexpr std::array kOpen = {
        "/auth/login", "/auth/register",  "/auth/2fa",   "/auth/device-approval",
        "/splash",     "/auth/pin-entry", "/onboarding", "/auth/forgot-password",
    };
    for (const char* prefix : kOpen)
        if (pathIsUnder(path, QLatin1String(prefix)))
            return true;
    return false;
}

bool isPublicCall(const Location& location)
{
    const QString path = location.path();
    if (path.startsWith(QLatin1String("/room/")))
        return true;
    // The plain voice page is not public: without one of the two query marks it falls under the
    // general rule and needs a session.
    if (path != QLatin1String("/dashboard/voice"))
        return false;
    return location.hasQueryKey(QStringLiteral("publicCode"))
        || location.queryValue(QStringLiteral("incoming")) == QStringLiteral("1");
}

// Signed in but still locked: the PIN comes before any other location.
QCoro::Task<bool> needsUnlock(RedirectSession& session, bool unlocked)
{
    // Once unlocked, the session is not asked about the PIN at all.
    if (unlocked)
        co_return false;
    co_return co_await session.isPinEnabled();
}

QCoro::Task<std::optional<QString>> decide(Location location, RedirectSession& session, bool unlocked)
{
    const QString path = location.path();
    // Answered before the first session question, so sign-in and splash stay reachable even when
    // those questions throw.
    if (isOpen(path))
        co_return std::nullopt;

    const bool signedIn = co_await session.hasRefreshToken();
    // Setting a PIN is for whoever may use the account: a locked one unlocks first.
    if (pathIsUnder(path, kPinSetup)) {
        if (!signedIn)
            co_return std::nullopt;
        const bool locked = co_await needsUnlock(session, unlocked);
        // This leads straight to PIN entry, whereas the other locked cases go to the splash
        // location.
        co_return locked ? std::optional<QString>(kPinEntry) : std::nullopt;
    }
    // Must precede the general rule, which would send a guest in a public call to sign-in.
    if (isPublicCall(location)) {
        if (!signedIn)
            co_return std::nullopt;
        const bool locked = co_await needsUnlock(session, unlocked);
        co_return locked ? std::optional<QString>(kSplash) : std::nullopt;
    }
    if (path == QLatin1String("/oauth/authorize")) {
        if (!signedIn) {
            // Awaited before the redirect is returned, so the location, query included, is stored
            // by the time sign-in opens. If storing throws, the guest still ends at sign-in
            // through the handler in globalRedirect().
            co_await session.savePendingConsent(location.text());
            co_return kLogin;
        }
        const bool locked = co_await needsUnlock(session, unlocked);
        if (!locked)
            co_return std::nullopt;
        co_await session.savePendingConsent(location.text());
        co_return kSplash;
    }
    if (!signedIn)
        co_return kLogin;
    const bool locked = co_await needsUnlock(session, unlocked);
    co_return locked ? std::optional<QString>(kSplash) : std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<QString>> globalRedirect(Location location, RedirectSession& session, bool unlocked)
{
    try {
        // The await has to be inside the try: an exception from decide() surfaces only when its
        // task is awaited, and returning the task itself would carry it past the handler.
        co_return co_await decide(std::move(location), session, unlocked);
    } catch (const std::exception& caught) {
        logHandled(lcRouter, QStringLiteral("[router] session question unanswered, signing in"), caught);
        co_return kLogin;
    }
}

}  // namespace zorva
