/*
 * Keeps a repeating timer alive exactly while the user is signed in and the app is in the
 * foreground. Both setters store their flag and leave the decision to evaluate(), which acts only
 * when the combined condition and the presence of timer_ disagree. Each ping runs detached and can
 * feed back: a 401 clears the sign-in flag and drops the timer.
 */
#include "app/features/profile/data/presence_heartbeat_service.h"

#include "app/core/api/http_types.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/profile/domain/i_presence_repository.h"

#include <QPointer>

namespace zorva {

Q_LOGGING_CATEGORY(lcPresenceHeartbeat, "zorva.presence")

PresenceHeartbeatService::PresenceHeartbeatService(IPresenceRepository& repository, Clock& clock, QObject* parent)
    : QObject(parent), repository_(repository), clock_(clock)
{
}

PresenceHeartbeatService::~PresenceHeartbeatService() = default;

void PresenceHeartbeatService::setLoggedIn(bool loggedIn)
{
    loggedIn_ = loggedIn;
    evaluate();
}

void PresenceHeartbeatService::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    setForeground(state == Qt::ApplicationActive);
}

void PresenceHeartbeatService::setForeground(bool foreground)
{
    foreground_ = foreground;
    evaluate();
}

// Leaves both flags alone, so the next evaluate() with both still true starts a new timer.
void PresenceHeartbeatService::stop() { timer_.reset(); }

void PresenceHeartbeatService::evaluate()
{
    const bool shouldRun = loggedIn_ && foreground_;
    if (shouldRun && !timer_) {
        // The timer first: a ping refused at once must find it to stop it.
        timer_ = clock_.startTimer(kInterval, true, [this] { startDetached(ping(), QStringLiteral("[presence]")); });
        startDetached(ping(), QStringLiteral("[presence]"));
    } else if (!shouldRun && timer_) {
        stop();
    }
}

QCoro::Task<> PresenceHeartbeatService::ping()
{
    // The service may be destroyed while the request is pending, so after the wait its members are
    // reached only through this pointer.
    QPointer<PresenceHeartbeatService> self(this);
    bool refused = false;
    try {
        co_await repository_.ping();
    } catch (const HttpFailure& failure) {
        // A failure without a response is not a refusal, and neither is a 500: the timer keeps
        // running.
        refused = failure.response() && failure.response()->status == 401;
    } catch (const std::exception& caught) {
        logHandled(lcPresenceHeartbeat, QStringLiteral("[Presence] heartbeat failed"), caught);
        // Offline, timed out or a server error: the next tick tries again.
    }
    if (refused && self) {
        self->loggedIn_ = false;
        self->stop();
    }
}

}  // namespace zorva
