#pragma once

#include "app/core/utils/clock.h"
#include "app/features/billing/domain/billing_events.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace zorva {

class BillingEventBus;
class DioClient;

// What `VoiceBillingBridge::start` gives back; nobody reads anything from it.
struct VoiceSessionHandle {};

// The client's side of a billed voice session of the assistant: it opens the billing session before
// the voice connection is made, keeps it alive with a heartbeat every 10 seconds on the injected
// clock, passes on the server's forced end of that session (`terminated`), and closes it with its
// duration at the end.
//
// Guarantees:
// - A session is closed at most once: a second `stop` does nothing, and a session the server gave
//   no id for is never closed.
// - Heartbeat ticks never wait for each other. A 404 or 410 answer ends the heartbeat for good (the
//   session is over on the server), yet the later `stop` still closes it; any other failure is
//   logged and the next tick comes as planned.
// - `elapsedSeconds` measures on the clock's monotonic reading, so a change of the wall clock can
//   never make a duration negative or huge.
// - `dispose` tells the server nothing.
// One bridge per voice connection (a factory of the locator); UI thread only.
class VoiceBillingBridge : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kHeartbeatInterval{10};

    // `dio`, `bus` and `clock` outlive the bridge.
    VoiceBillingBridge(DioClient& dio, BillingEventBus& bus, Clock& clock, QObject* parent = nullptr);
    ~VoiceBillingBridge() override;

    // Closes a session still held (duration 0), then opens a new one. Fails when the server refuses
    // it or its answer does not read; nothing else changes then.
    QCoro::Task<VoiceSessionHandle> start();
    // Closes the held session with `durationSec` (0 when negative). Never fails.
    QCoro::Task<> stop(std::int64_t durationSec);
    // Ends the heartbeat and the forwarding without a server call. Never fails.
    QCoro::Task<> dispose();

    // The billing session held, for the voice proxy; none before `start` and after `stop`.
    const std::optional<QString>& billingSessionId() const { return billingSessionId_; }
    // Whole seconds since the held session was opened, by the monotonic clock; 0 without one.
    std::int64_t elapsedSeconds() const;

signals:
    // The server ended the held session (its id matches exactly).
    void terminated(const zorva::AiSessionTerminatedEvent& event);

private:
    QCoro::Task<> beat(QString id, quint64 generation);
    void endHeartbeatAndForwarding();

    DioClient& dio_;
    BillingEventBus& bus_;
    Clock& clock_;
    std::optional<QString> billingSessionId_;
    bool stopped_ = false;
    std::optional<std::int64_t> openedAtMs_;
    // Counts the sessions this bridge opened, so a late heartbeat answer of an earlier one cannot
    // stop the current one's timer.
    quint64 generation_ = 0;
    std::unique_ptr<ClockTimer> heartbeat_;
    QMetaObject::Connection forwarding_;
};

}  // namespace zorva
