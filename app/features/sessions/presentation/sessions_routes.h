#pragma once

#include <functional>
#include <memory>

namespace zorva {

class AppRouter;
class AuthRemoteDataSource;
class Clock;
class ProfileRemoteDataSource;
class SessionsBloc;

// What the session and device screens take from the composition of the app.
struct SessionsScreenServices {
    // The app's one sessions state holder, asked for when the screen is built.
    std::function<std::shared_ptr<SessionsBloc>()> sessionsBloc;
    Clock* clock = nullptr;
    std::shared_ptr<AuthRemoteDataSource> auth;
    std::shared_ptr<ProfileRemoteDataSource> profile;
};

// Gives "/dashboard/sessions" and "/dashboard/settings/devices" their screens.
void registerSessionsScreens(AppRouter& router, SessionsScreenServices services);

}  // namespace zorva
