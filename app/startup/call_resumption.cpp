/*
 * Carries a call that is already active from the call integration to the router. checkInitialCall
 * picks the call and stores its route in pending_, navigateWhenResumed waits for the foreground,
 * and pushPending takes the route out and pushes it. While pending_ is set no other call is
 * picked, and taking it out means one pick leads to at most one push. The coroutines can outlive
 * this object, so they hold a QPointer to it and test that after a wait before touching members.
 * Errors from reading the calls, connecting and pushing are logged with their text redacted and go
 * no further.
 */
#include "app/startup/call_resumption.h"

#include "app/features/calls/domain/call_route.h"

#include "app/core/router/app_router.h"
#include "app/core/router/location.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log_redaction.h"
#include "app/core/utils/url_escape.h"
#include "app/startup/startup_logging.h"

#include <QDebug>

#include <exception>

namespace zorva {

Q_LOGGING_CATEGORY(lcCallKit, "zorva.callkit")

namespace {

// Used for log text only; no decision rests on these words. The return after the switch covers a
// value outside the listed states.
QString lifecycleName(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive: return QStringLiteral("resumed");
    case Qt::ApplicationInactive: return QStringLiteral("inactive");
    case Qt::ApplicationHidden: return QStringLiteral("hidden");
    case Qt::ApplicationSuspended: return QStringLiteral("paused");
    }
    return QStringLiteral("unknown");
}

// Keeps a missing or null entry (nullopt) apart from an empty string (a set optional holding "").
// The e2ee key is passed on with that difference, while the room and conversation id treat both as
// empty.
std::optional<QString> textOf(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

}  // namespace

CallResumption::CallResumption(CallKitPlatform& callKit, AppRouter& router, Clock& clock, LifecycleState lifecycle,
                               QObject* parent)
    : QObject(parent), callKit_(callKit), router_(&router), clock_(clock), lifecycle_(std::move(lifecycle))
{
}

void CallResumption::setupListener(std::function<void(const CallKitEvent&)> forward)
{
    // The callback owns `forward` and does not capture `this`, so an event that comes late touches
    // no member of this object.
    callKit_.listen(
        [forward = std::move(forward)](const CallKitEvent& event) {
            qCInfo(lcCallKit).noquote() << "[CallKit] event: " + event.kind;
            if (forward)
                forward(event);
        },
        {});
}

QCoro::Task<> CallResumption::checkInitialCall()
{
    QPointer<CallResumption> self(this);
    try {
        const QList<QVariantMap> calls = co_await callKit_.activeCalls();
        if (!self)
            co_return;
        for (const QVariantMap& call : calls) {
            const QVariantMap extra = call.value(QStringLiteral("extra")).toMap();
            const QString room = textOf(extra, "roomName").value_or(QString());
            const QString conversationId = textOf(extra, "conversationId").value_or(QString());
            const std::optional<QString> key = textOf(extra, "e2eeKey");
            // Without a room no route can be built, so the search goes on with the next call.
            if (room.isEmpty())
                continue;
            // A route still waiting for its push wins over the call found now.
            if (pending_)
                co_return;
            if (!room.startsWith(QLatin1String("group-"))) {
                CallRouteParams params;
                params.room = room;
                params.convId = conversationId;
                params.incoming = true;
                params.e2ee = key;
                const QString route = callRouteLocation(params);
                qCInfo(lcCallKit).noquote()
                    << "[CallKit] _checkInitialCallKitCall: found active call, route=" + locationForLog(route);
                // Must be set before navigateWhenResumed starts, as that ends in pushPending,
                // which does nothing when no route is pending. The connection starts first, so it
                // need not wait for the foreground.
                pending_ = route;
                connectInBackground(room, conversationId, key);
                startDetached(navigateWhenResumed(), QStringLiteral("[CallKit]"));
                co_return;
            }
            // "group-" is six characters: "group-42" gives "42" and the route /group-call/42,
            // while a bare "group-" leaves no id and is skipped. This branch starts no background
            // connection.
            const QString groupId = room.mid(6);
            if (groupId.isEmpty())
                continue;
            const QString route = QStringLiteral("/group-call/") + escapePathSegment(groupId);
            qCInfo(lcCallKit).noquote() << "[CallKit] _checkInitialCallKitCall: found active group call, route="
                    + route;
            pending_ = route;
            startDetached(navigateWhenResumed(), QStringLiteral("[CallKit]"));
            co_return;
        }
    } catch (const std::exception& e) {
        qCWarning(lcCallKit).noquote() << "[CallKit] _checkInitialCallKitCall error: "
                + redactText(QString::fromUtf8(e.what()));
    }
}

void CallResumption::connectInBackground(const QString& room, const QString& conversationId,
                                         const std::optional<QString>& key)
{
    try {
        // Skipping the connection leaves the pending route alone, so the call's page still opens.
        // Errors are caught in this method for the same reason: in checkInitialCall they would end
        // the search before navigateWhenResumed starts.
        if (!connect_) {
            qCInfo(lcCallKit).noquote() << "[CallKit] DI not ready, skipping background connect";
            return;
        }
        connect_(room, conversationId, key);
    } catch (const std::exception& e) {
        qCWarning(lcCallKit).noquote() << "[CallKit] _connectCallInBackground error: "
                + redactText(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> CallResumption::navigateWhenResumed()
{
    QPointer<CallResumption> self(this);
    for (int attempt = 0;; ++attempt) {
        // With no lifecycle function the application counts as active, and the route is pushed
        // after kPushDelay alone.
        const Qt::ApplicationState state = lifecycle_ ? lifecycle_() : Qt::ApplicationActive;
        // Logs on polls 10, 20 and 30; the test for 0 keeps the first check quiet, since 0 % 10 is
        // 0 as well.
        if (attempt > 0 && attempt % 10 == 0)
            qCInfo(lcCallKit).noquote()
                << QStringLiteral("[CallKit] _navigateWhenResumed: still polling (attempt=%1, lifecycle=%2)")
                       .arg(attempt)
                       .arg(lifecycleName(state));
        // The limit is reached after 30 sleeps of 300 ms, about 9 s, and the push follows 200 ms
        // later whatever the state is.
        if (state == Qt::ApplicationActive || attempt >= kMaxAttempts) {
            if (state != Qt::ApplicationActive)
                qCInfo(lcCallKit).noquote()
                    << QStringLiteral("[CallKit] _navigateWhenResumed: forcing push after %1 attempts "
                                      "(lifecycle=%2, never reached resumed)")
                           .arg(attempt)
                           .arg(lifecycleName(state));
            // The state is not looked at again after this delay; only the object's existence is.
            co_await clock_.sleep(kPushDelay);
            if (self)
                pushPending();
            co_return;
        }
        co_await clock_.sleep(kPollInterval);
        if (!self)
            co_return;
    }
}

void CallResumption::pushPending()
{
    // Emptied before the push, so a second waiter finds nothing and a push that throws is not
    // tried again.
    const std::optional<QString> route = std::exchange(pending_, std::nullopt);
    if (!route) {
        qCInfo(lcCallKit).noquote() << "[CallKit] _navigateWhenResumed: route already consumed";
        return;
    }
    qCInfo(lcCallKit).noquote() << "[CallKit] _navigateWhenResumed: pushing " + locationForLog(*route);
    try {
        // The router is not owned; if it has been destroyed during the wait, the route is dropped.
        if (router_)
            router_->push(*route);
    } catch (const std::exception& e) {
        qCWarning(lcCallKit).noquote() << "[CallKit] _navigateWhenResumed: push failed: "
                + redactText(QString::fromUtf8(e.what()));
    }
}

}  // namespace zorva
