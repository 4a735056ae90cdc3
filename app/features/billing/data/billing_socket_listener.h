#pragma once

#include <QJsonValue>
#include <QString>

#include <array>
#include <functional>

namespace zorva {

class BillingEventBus;

// Turns the wallet's events on the realtime connection into records on the BillingEventBus.
//
// `attach` puts one handler per event on a connection through the given register operation, in
// this order: "billing_balance_changed", "ai_session_started", "ai_session_terminated",
// "billing_low_balance_warning". It keeps no reference to the connection. Each handler ignores a
// payload that is not a JSON object without a word; every key it knows must be text when present
// (null counts as absent), else the event is dropped with one
// "[BillingSocket] <event> parse error: ..." line. A bad payload costs only that one event.
// Lives for the whole run; UI thread only.
class BillingSocketListener {
public:
    using Handler = std::function<void(const QJsonValue& payload)>;
    using Register = std::function<void(const QString& event, Handler handler)>;

    static constexpr std::array<const char*, 4> kEvents{"billing_balance_changed", "ai_session_started",
                                                        "ai_session_terminated", "billing_low_balance_warning"};

    // `bus` outlives the listener.
    explicit BillingSocketListener(BillingEventBus& bus) : bus_(bus) {}

    void attach(const Register& registerHandler) const;

private:
    BillingEventBus& bus_;
};

}  // namespace zorva
