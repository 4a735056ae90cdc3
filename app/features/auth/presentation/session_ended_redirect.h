#pragma once

#include <QObject>

namespace zorva {

class AppRouter;
class TokenProvider;

// Leads the user to the sign-in screen as soon as the server refuses the stored session (ended on
// another device, its device no longer trusted, or forgotten by the server), instead of leaving
// the screens of a session that is over until the next navigation; that sign-in screen then says
// why, once. A user already on a screen of signing in or signing up stays there. Lives as long as
// the router, its parent. UI thread only.
class SessionEndedRedirect : public QObject {
    Q_OBJECT
public:
    SessionEndedRedirect(TokenProvider& tokens, AppRouter& router);

    // Whether the sign-in screen being built should tell that the session ended; true once per
    // refusal that led there.
    bool takeNotice();

private:
    void onRefused();

    AppRouter& router_;
    bool noticeDue_ = false;
};

}  // namespace zorva
