#pragma once

#include "app/features/billing/domain/billing_events.h"

#include <QObject>

namespace zorva {

// Hands the wallet's realtime events to whoever listens inside the client: one signal per record
// type. A record pushed while nobody listens is lost; each listener gets every record pushed after
// it connected, in push order, on the UI thread. The balance changes (read by every balance state
// holder) and the terminations (read by the voice billing bridge) have readers; the session starts
// and the low-balance warnings are published for whoever needs them later. Lives for the whole run:
// signing out does not touch it.
class BillingEventBus : public QObject {
    Q_OBJECT
public:
    explicit BillingEventBus(QObject* parent = nullptr) : QObject(parent) {}

    void pushBalance(const BalanceChangedEvent& event) { emit balanceChanged(event); }
    void pushSessionStarted(const AiSessionStartedEvent& event) { emit sessionStarted(event); }
    void pushSessionTerminated(const AiSessionTerminatedEvent& event) { emit sessionTerminated(event); }
    void pushLowBalance(const LowBalanceWarningEvent& event) { emit lowBalanceWarning(event); }

signals:
    void balanceChanged(const zorva::BalanceChangedEvent& event);
    void sessionStarted(const zorva::AiSessionStartedEvent& event);
    void sessionTerminated(const zorva::AiSessionTerminatedEvent& event);
    void lowBalanceWarning(const zorva::LowBalanceWarningEvent& event);
};

}  // namespace zorva
