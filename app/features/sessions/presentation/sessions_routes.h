#pragma once

#include <functional>
#include <memory>

namespace zorva {

class AppRouter;
class Clock;
class SessionsBloc;
class TrustedDevicesRemoteDataSource;

// What the session and device screens take from the composition of the app.
struct SessionsScreenServices {
    // The app's one sessions state holder, asked for when the screen is built.
    std::function<std::shared_ptr<SessionsBloc>()> sessionsBloc;
    Clock* clock = nullptr;
    // The trusted devices' server calls; each devices page gets a holder of its own over them.
    std::shared_ptr<TrustedDevicesRemoteDataSource> trustedDevices;
};

// Gives "/dashboard/sessions" and "/dashboard/settings/devices" their screens.
void registerSessionsScreens(AppRouter& router, SessionsScreenServices services);

}  // namespace zorva
