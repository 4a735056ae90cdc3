#pragma once

#include "app/core/platform/call_kit.h"
#include "app/core/utils/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zorva {

class AppRouter;

// Opens the call that the system's incoming-call integration answered before the app was running.
// At start the integration's active calls are read once; the first usable one becomes the pending
// call route, its connection is started in the background, and the route is pushed as soon as the
// application is in the foreground (polled every 300 ms, forced after 30 polls). Values from the
// integration are escaped before they become part of the route, and a route is logged with its
// query values cut. On the desktop the integration reports nothing and none of this acts.
class CallResumption : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{300};
    static constexpr std::chrono::milliseconds kPushDelay{200};
    static constexpr int kMaxAttempts = 30;

    using LifecycleState = std::function<Qt::ApplicationState()>;
    // Starts connecting the call (room, conversation id, e2ee key); unset while nothing can.
    using BackgroundConnect = std::function<void(const QString&, const QString&, const std::optional<QString>&)>;

    CallResumption(CallKitPlatform& callKit, AppRouter& router, Clock& clock, LifecycleState lifecycle,
                   QObject* parent = nullptr);

    void setBackgroundConnect(BackgroundConnect connect) { connect_ = std::move(connect); }

    // Subscribes to the integration's events, handing each to `forward` after logging its kind.
    void setupListener(std::function<void(const CallKitEvent&)> forward);
    // Looks for an active call once; started at start-up without waiting.
    QCoro::Task<> checkInitialCall();

    std::optional<QString> pendingRoute() const { return pending_; }

private:
    void connectInBackground(const QString& room, const QString& conversationId, const std::optional<QString>& key);
    QCoro::Task<> navigateWhenResumed();
    void pushPending();

    CallKitPlatform& callKit_;
    QPointer<AppRouter> router_;
    Clock& clock_;
    LifecycleState lifecycle_;
    BackgroundConnect connect_;
    std::optional<QString> pending_;
};

}  // namespace zorva
