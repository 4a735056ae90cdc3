#pragma once

#include <QCoroTask>

class QWidget;

namespace zorva {

class ServiceLocator;

// The first screen after every successful sign-in or unlock, chosen for the screen `context` that
// called it, by replacing the visible stack:
// 0. the process-wide unlock mark is set (the PIN lock stops holding locations back);
// 1. a fresh pending consent request: "/oauth/authorize" with its query;
// 2. first run: "/onboarding";
// 3. while the mail set-up is neither dismissed nor confirmed, the server is asked for the user's
//    mailbox once; with one the set-up is marked confirmed, without (or on any failure)
//    "/mail-setup";
// 4. the location a link opened while signed out asked for (AppRouter::takeLocationAfterSignIn),
//    else "/dashboard/messenger".
// A resumed consent drops a kept location; the onboarding and the mail offer leave it kept.
// After each wait it checks that `context` is still shown; when it is gone nothing is navigated.
// The services are looked up in `locator` at each call.
QCoro::Task<> postLoginNavigate(QWidget* context, ServiceLocator& locator);

}  // namespace zorva
