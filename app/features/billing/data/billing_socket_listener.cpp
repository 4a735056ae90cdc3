/*
 * Turns the JSON payloads of four socket events into typed records on the billing bus. attach
 * registers one lambda per name in kEvents, and each lambda hands its event name and payload to
 * handle. There the event's known keys are checked first and one record is pushed after that, so a
 * payload with a bad key puts nothing on the bus.
 */
#include "app/features/billing/data/billing_socket_listener.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"
#include "app/features/billing/domain/billing_event_bus.h"

#include <QJsonObject>

namespace zorva {

namespace {

// The event's known keys, each read as optional text; the first that is not text throws.
struct Fields {
    JsonReader reader;
    QString text(const char* key, const QString& fallback = {}) const
    {
        return reader.optionalString(QString::fromLatin1(key)).value_or(fallback);
    }
    void check(std::initializer_list<const char*> keys) const
    {
        // The values are thrown away because only the exception matters: {"balancePlanck": "5",
        // "txId": 3} throws at txId, before the good balance can be pushed.
        for (const char* key : keys)
            (void)reader.optionalString(QString::fromLatin1(key));
    }
};

void handle(const QString& event, const QJsonValue& payload, BillingEventBus& bus)
{
    if (!payload.isObject())
        return;
    const Fields fields{JsonReader(payload.toObject(), event)};
    try {
        if (event == QLatin1String("billing_balance_changed")) {
            fields.check({"balancePlanck", "reason", "txId"});
            bus.pushBalance(BalanceChangedEvent{fields.text("balancePlanck", QStringLiteral("0"))});
        } else if (event == QLatin1String("ai_session_started")) {
            fields.check({"sessionId", "featureKey"});
            bus.pushSessionStarted(AiSessionStartedEvent{});
        } else if (event == QLatin1String("ai_session_terminated")) {
            fields.check({"sessionId", "reason", "featureKey", "contextRef"});
            bus.pushSessionTerminated(
                AiSessionTerminatedEvent{fields.text("sessionId"), fields.text("reason", QStringLiteral("failed"))});
        } else {
            // Takes whatever name matched none above; with the present kEvents that is
            // "billing_low_balance_warning", but a fifth name added there would land here too.
            fields.check({"sessionId", "balancePlanck", "minReservePlanck"});
            bus.pushLowBalance(LowBalanceWarningEvent{});
        }
    } catch (const JsonDecodeError& error) {
        logHandled(lcBillingSocket, QStringLiteral("[BillingSocket] %1 parse error").arg(event), error);
    }
}

}  // namespace

void BillingSocketListener::attach(const Register& registerHandler) const
{
    BillingEventBus* bus = &bus_;
    for (const char* name : kEvents) {
        const QString event = QString::fromLatin1(name);
        // Captures the bus pointer instead of this, so a handler needs the bus to be alive, not
        // the listener.
        registerHandler(event, [event, bus](const QJsonValue& payload) { handle(event, payload, *bus); });
    }
}

}  // namespace zorva
