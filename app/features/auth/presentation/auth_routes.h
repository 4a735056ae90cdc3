#pragma once

#include <functional>

class QWidget;

namespace zorva {

class AppRouter;
class AuthBloc;
class ProfileBloc;

// What the account screens need from the root view.
struct AuthScreenServices {
    // The application's one AuthBloc (and ProfileBloc; none is fine), read when a screen is built.
    std::function<AuthBloc&()> authBloc;
    std::function<ProfileBloc*()> profileBloc;
    // The decision after a successful sign-in, given the screen that signed in.
    std::function<void(QWidget* screen)> postLoginNavigate;
    // True while this run cannot keep a sign-in and the user has yet to be told; the sign-in
    // screen that shows the note calls `signInNotKeptTold`, so the note appears once a run.
    std::function<bool()> signInNotKeptDue;
    std::function<void()> signInNotKeptTold;
    // True once after the server refused the session: the next sign-in screen says so.
    std::function<bool()> sessionEndedDue;
};

// Gives the routes "/auth/login", "/auth/2fa", "/auth/register", "/auth/forgot-password" and
// "/dashboard/profile/verify-email" their screens. Each screen navigates through `router` and
// reacts to the state holder only while it is the router's visible page.
void registerAuthScreens(AppRouter& router, AuthScreenServices services);

}  // namespace zorva
