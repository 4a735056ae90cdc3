#pragma once

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>

namespace zorva {

class Clock;
class ClockTimer;
class IPresenceRepository;

// Tells the server that the signed-in user is present: while signed in and in the foreground it
// pings at once and then every 30 s. Leaving the foreground or signing out stops the timer; coming
// back pings at once and restarts the rhythm from then. A ping refused with 401 (after the REST
// client's own refresh) clears the signed-in mark until the next setLoggedIn(true); any other
// failure is ignored and the next tick pings again. Pings are not serialised. Starts signed out
// and in the foreground. UI thread only.
class PresenceHeartbeatService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval{30000};

    PresenceHeartbeatService(IPresenceRepository& repository, Clock& clock, QObject* parent = nullptr);
    ~PresenceHeartbeatService() override;

    void setLoggedIn(bool loggedIn);
    // Only Qt::ApplicationActive counts as the foreground.
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    // On a desktop the app is in the foreground while one of its windows is on screen.
    void setForeground(bool foreground);
    void stop();

    bool isLoggedIn() const { return loggedIn_; }
    bool isRunning() const { return timer_ != nullptr; }

private:
    void evaluate();
    QCoro::Task<> ping();

    IPresenceRepository& repository_;
    Clock& clock_;
    bool loggedIn_ = false;
    bool foreground_ = true;
    std::unique_ptr<ClockTimer> timer_;
};

}  // namespace zorva
