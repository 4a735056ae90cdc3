/*
 * Runs a billed voice session over HTTP: start opens it and sets up a timer and a bus connection,
 * the timer sends heartbeats through beat, and stop posts the close. The held id, stopped_ and
 * generation_ are the state these coroutines share. Each request suspends its coroutine, and by
 * the time it resumes the bridge may be destroyed or hold a newer session, so members are touched
 * afterwards only behind a QPointer check and, where it matters, a comparison of id or generation.
 */
#include "app/features/billing/data/voice_billing_bridge.h"

#include "app/core/api/dio_client.h"
#include "app/core/utils/async.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/url_escape.h"
#include "app/features/billing/domain/billing_event_bus.h"

#include <QPointer>

#include <algorithm>

namespace zorva {

namespace {
const QString kTag = QStringLiteral("[VoiceBillingBridge]");
}

VoiceBillingBridge::VoiceBillingBridge(DioClient& dio, BillingEventBus& bus, Clock& clock, QObject* parent)
    : QObject(parent), dio_(dio), bus_(bus), clock_(clock)
{
}

VoiceBillingBridge::~VoiceBillingBridge() { endHeartbeatAndForwarding(); }

QCoro::Task<VoiceSessionHandle> VoiceBillingBridge::start()
{
    QPointer<VoiceBillingBridge> self(this);
    if (billingSessionId_) {
        co_await stop(0);
        if (!self)
            co_return VoiceSessionHandle{};
    }
    const QJsonObject answer = co_await dio_.post<QJsonObject>(QStringLiteral("/voice/session"));
    const JsonReader reader(answer, QStringLiteral("VoiceSession"));
    const std::optional<QString> id = reader.optionalString(QStringLiteral("billingSessionId"));
    (void)reader.optionalString(QStringLiteral("clientSecret"));
    if (!self)
        co_return VoiceSessionHandle{};
    // No id is not an error to the caller: start returns normally, but with no timer, no
    // forwarding and nothing to close.
    if (!id || id->isEmpty()) {
        qCDebug(lcVoiceBilling).noquote() << kTag << "POST /voice/session returned no billingSessionId";
        co_return VoiceSessionHandle{};
    }
    billingSessionId_ = *id;
    stopped_ = false;
    openedAtMs_ = clock_.monotonicMs();
    const quint64 generation = ++generation_;
    // Drops the connection of an earlier session, since two of them would emit terminated twice
    // for one event.
    QObject::disconnect(forwarding_);
    forwarding_ = connect(&bus_, &BillingEventBus::sessionTerminated, this, [this](const AiSessionTerminatedEvent& e) {
        if (billingSessionId_ && e.sessionId == *billingSessionId_)
            emit terminated(e);
    });
    heartbeat_.reset();
    heartbeat_ = clock_.startTimer(kHeartbeatInterval, true, [this, generation] {
        // The beat is detached, so a slow answer does not hold up the next tick.
        if (billingSessionId_ && !billingSessionId_->isEmpty())
            startDetached(beat(*billingSessionId_, generation), kTag);
    });
    co_return VoiceSessionHandle{};
}

// Takes the id by value because the coroutine can outlive the held id, which stop or dispose may
// reset while the request is under way.
QCoro::Task<> VoiceBillingBridge::beat(QString id, quint64 generation)
{
    QPointer<VoiceBillingBridge> self(this);
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("sessionId"), id);
    try {
        co_await dio_.post(QStringLiteral("/metering/heartbeat"), std::move(body));
    } catch (const ApiException& error) {
        const std::optional<int> status = error.statusCode();
        if (status == 404 || status == 410) {
            qCDebug(lcVoiceBilling).noquote()
                << QStringLiteral("%1 heartbeat %2 for %3 — stopping timer").arg(kTag).arg(*status).arg(id);
            // The server has ended this session; the id stays, so `stop` still closes it.
            if (self && self->generation_ == generation)
                self->heartbeat_.reset();
        } else {
            logHandled(lcVoiceBilling, kTag + QStringLiteral(" heartbeat error"), error);
        }
    } catch (const std::exception& error) {
        logHandled(lcVoiceBilling, kTag + QStringLiteral(" heartbeat transient error"), error);
    }
}

QCoro::Task<> VoiceBillingBridge::stop(std::int64_t durationSec)
{
    if (stopped_)
        co_return;
    // Set before the first suspension, so a second stop made while the close is still in flight
    // returns at once.
    stopped_ = true;
    const std::optional<QString> id = billingSessionId_;
    endHeartbeatAndForwarding();
    if (!id || id->isEmpty()) {
        billingSessionId_.reset();
        co_return;
    }
    QPointer<VoiceBillingBridge> self(this);
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("durationSec"), std::max<std::int64_t>(durationSec, 0));
    try {
        // Escaping keeps the id within one path segment, even if it contains a slash.
        co_await dio_.post(QStringLiteral("/voice/session/") + escapePathSegment(*id) + QStringLiteral("/close"),
                           std::move(body));
    } catch (const std::exception& error) {
        logHandled(lcVoiceBilling, QStringLiteral("%1 close failed for %2").arg(kTag, *id), error);
    }
    // A start made during the close may have stored a new id already; comparing it with the copy
    // leaves that session alone.
    if (self && self->billingSessionId_ == id) {
        self->billingSessionId_.reset();
        self->openedAtMs_.reset();
    }
}

QCoro::Task<> VoiceBillingBridge::dispose()
{
    endHeartbeatAndForwarding();
    // With the id gone, a later stop finds nothing to close and sends no request.
    billingSessionId_.reset();
    openedAtMs_.reset();
    co_return;
}

std::int64_t VoiceBillingBridge::elapsedSeconds() const
{
    if (!openedAtMs_)
        return 0;
    // Clamped first, then cut to whole seconds: 1999 ms gives 1.
    return std::max<std::int64_t>(clock_.monotonicMs() - *openedAtMs_, 0) / 1000;
}

void VoiceBillingBridge::endHeartbeatAndForwarding()
{
    heartbeat_.reset();
    QObject::disconnect(forwarding_);
    forwarding_ = {};
}

}  // namespace zorva
