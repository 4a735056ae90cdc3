#pragma once

#include "app/core/router/location.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zorva {

// What the global redirect asks about the session. Each question is asked afresh at every
// navigation; an answer that cannot be given throws.
class RedirectSession {
public:
    virtual ~RedirectSession() = default;
    // Signed in: a non-empty refresh token is stored.
    virtual QCoro::Task<bool> hasRefreshToken() = 0;
    virtual QCoro::Task<bool> isPinEnabled() = 0;
    // Keeps a consent location across sign-in or unlock.
    virtual QCoro::Task<> savePendingConsent(const QString& location) = 0;
};

// The redirect that runs before every navigation: none to let `location` through, else the
// location to go to instead.
//
// - The open locations (sign-in, registration, second factor, device approval, splash, PIN entry,
//   onboarding, password reset) pass; an open prefix matches whole path segments, so
//   "/auth/device-approval-request" is not open.
// - Public call rooms ("/room/...", "/dashboard/voice" with "publicCode" or with "incoming" exactly
//   "1") and the consent screen pass for a guest; the consent location of a guest is kept and the
//   guest signs in first.
// - PIN set-up passes for a guest and for an unlocked session; a locked one goes to PIN entry.
// - Everything else needs a session.
// - A signed-in user whose PIN lock is on and who has not unlocked in this process goes to "/splash"
//   from every location that is not open, call rooms and consent included (a consent location is
//   kept and resumed after the PIN).
// - A question that cannot be answered leads to "/auth/login".
// `unlocked` is the process-wide unlock mark, set once post-login navigation has run.
QCoro::Task<std::optional<QString>> globalRedirect(Location location, RedirectSession& session, bool unlocked);

}  // namespace zorva
