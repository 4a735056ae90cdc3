/*
 * Runs the listener against a dev server and one realtime session that all tests share.
 * initTestCase attaches the handlers once and connects; the tests then send payloads through the
 * rig, turn each published signal into a short text with describe, and compare the resulting list.
 * Because a list is compared, a missing, extra or doubled record fails the test alike. The
 * reconnect test depends on that single attach: it never registers again.
 */
#include "app/core/testing/realtime_rig.h"
#include "app/features/billing/data/billing_socket_listener.h"
#include "app/features/billing/domain/billing_event_bus.h"

#include <QJsonArray>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// One record as the bus published it: the signal's name and what the record carries.
QString describe(const QByteArray& signal, const QVariant& value)
{
    // Signals whose record has values give the name plus those values, such as "sessionTerminated
    // s1/failed"; the others fall through to the bare name.
    if (signal == "balanceChanged")
        return "balanceChanged " + value.value<BalanceChangedEvent>().balancePlanck;
    if (signal == "sessionTerminated") {
        const auto e = value.value<AiSessionTerminatedEvent>();
        return "sessionTerminated " + e.sessionId + "/" + e.reason;
    }
    return QString::fromLatin1(signal);
}

void attachTo(BillingSocketListener& listener, RealtimeSession& session)
{
    // Capturing the session by reference is enough for this outer lambda, since attach calls it
    // only while running and keeps no copy.
    listener.attach([&session](const QString& event, BillingSocketListener::Handler handler) {
        session.on(event, &session, std::move(handler));
    });
}

}  // namespace

// The wallet's events as they arrive over the dev server's socket: what each payload puts on the
// bus, what it logs, and that a reconnect does not multiply them.
class BillingSocketListenerTest : public QObject {
    Q_OBJECT

    DevServer server_;
    FakeClock clock_;
    DevServer::Tokens me_;
    BillingEventBus bus_;
    // Declared after bus_ because it holds a reference to it: members are built in this order and
    // destroyed in reverse.
    BillingSocketListener listener_{bus_};
    std::unique_ptr<RealtimeRig> rig_;

private slots:
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
        me_ = server_.demo();
        rig_ = std::make_unique<RealtimeRig>(QStringList{server_.baseUrl().toString()}, clock_);
        // Attached before the connection is made, so no event can arrive without a handler.
        attachTo(listener_, rig_->session);
        QVERIFY(rig_->connectAs(me_));
    }

    // Ends the session while the server, the clock and the bus are still there.
    void cleanupTestCase() { rig_.reset(); }

    void registersTheFourEventsInOrder()
    {
        QStringList names;
        // This register operation only notes the names and drops the handlers, so the shared
        // session gains no second set.
        listener_.attach([&names](const QString& event, BillingSocketListener::Handler) { names << event; });
        QCOMPARE(names,
                 (QStringList{"billing_balance_changed", "ai_session_started", "ai_session_terminated",
                              "billing_low_balance_warning"}));
    }

    void eachPayloadIsPublishedOrDropped_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonValue>("payload");
        QTest::addColumn<QStringList>("published");
        QTest::addColumn<bool>("logged");
        const QString balance = "billing_balance_changed";
        const QString terminated = "ai_session_terminated";
        // An empty published list has two meanings, told apart by logged: false for a payload
        // ignored in silence, true for one dropped with a parse error line.
        auto row = [](const char* name, const QString& event, const QJsonValue& payload, const QStringList& published,
                      bool logged = false) { QTest::newRow(name) << event << payload << published << logged; };

        row("balance of {} is 0", balance, QJsonObject{}, {"balanceChanged 0"});
        row("balance as text", balance, QJsonObject{{"balancePlanck", "1500000"}, {"reason", "TOPUP"}, {"txId", "t1"}},
            {"balanceChanged 1500000"});
        // A null counts as absent, so the fallback "0" is published and nothing is logged.
        row("balance null is 0", balance, QJsonObject{{"balancePlanck", QJsonValue::Null}}, {"balanceChanged 0"});
        row("balance as a number", balance, QJsonObject{{"balancePlanck", 5}}, {}, true);
        // The balance itself is fine here; the numeric txId alone stops the record.
        row("balance with a numeric txId", balance, QJsonObject{{"balancePlanck", "5"}, {"txId", 3}}, {}, true);
        // A list or a bare text is no JSON object, so handle returns before it reads any key, and
        // no line is logged.
        row("balance as a list", balance, QJsonArray{"5"}, {});
        row("balance as a text", balance, QJsonValue("5"), {});
        row("started", "ai_session_started", QJsonObject{{"sessionId", "s1"}, {"featureKey", "voice_assistant"}},
            {"sessionStarted"});
        row("started with a boolean key", "ai_session_started", QJsonObject{{"featureKey", true}}, {}, true);
        row("terminated without a reason", terminated, QJsonObject{{"sessionId", "s1"}},
            {"sessionTerminated s1/failed"});
        // Without a sessionId the record carries an empty text, hence nothing before the slash.
        row("terminated without a session", terminated, QJsonObject{{"reason", "no_funds"}},
            {"sessionTerminated /no_funds"});
        row("terminated with a numeric contextRef", terminated,
            QJsonObject{{"sessionId", "s1"}, {"reason", "no_funds"}, {"contextRef", 7}}, {}, true);
        row("low balance", "billing_low_balance_warning",
            QJsonObject{{"sessionId", "s1"}, {"balancePlanck", "1"}, {"minReservePlanck", "2"}}, {"lowBalanceWarning"});
        // The record for this event carries none of the payload's values, yet its keys are still
        // checked.
        row("low balance with an object", "billing_low_balance_warning",
            QJsonObject{{"minReservePlanck", QJsonObject{}}}, {}, true);
    }

    void eachPayloadIsPublishedOrDropped()
    {
        QFETCH(QString, event);
        QFETCH(QJsonValue, payload);
        QFETCH(QStringList, published);
        QFETCH(bool, logged);
        // Must exist before the payload is sent, so that the parse error line falls within the
        // capture.
        LogCapture log;
        QStringList seen;
        for (const auto& [signal, value] : rig_->publishedFor(server_, me_.userId, event, payload, bus_))
            seen << describe(signal, value);
        QCOMPARE(seen, published);
        // The first count pins the event's name in the line; the second, over the bare tag, proves
        // that no other line came with it.
        QCOMPARE(log.matching("[BillingSocket] " + event + " parse error: ").size(), logged ? 1 : 0);
        QCOMPARE(log.matching("[BillingSocket]").size(), logged ? 1 : 0);
    }

    // The handlers stay with the session, not with one socket: after the server drops the
    // connection and the session builds a new one, each event still arrives exactly once.
    void eachEventArrivesOnceAfterADropAndReconnect()
    {
        // Created after the first connection of initTestCase, so a count of 1 means the reconnect
        // alone.
        QSignalSpy connected(&rig_->session, &RealtimeSession::connected);
        server_.dropSockets(me_.userId);
        QTRY_VERIFY(!rig_->session.isConnected());
        // The reconnect delay runs on the fake clock, so it passes by advancing time and not by
        // waiting.
        clock_.advance(RealtimeSession::kReconnectDelay);
        QTRY_COMPARE(connected.count(), 1);
        const QList<std::pair<QString, QString>> events{{"billing_balance_changed", "balanceChanged 7"},
                                                        {"ai_session_started", "sessionStarted"},
                                                        {"ai_session_terminated", "sessionTerminated s2/no_funds"},
                                                        {"billing_low_balance_warning", "lowBalanceWarning"}};
        for (const auto& [event, expected] : events) {
            // One payload serves all four events, since each branch checks just its own keys and
            // passes over the rest.
            const QJsonObject payload{{"balancePlanck", "7"}, {"sessionId", "s2"}, {"reason", "no_funds"}};
            QStringList seen;
            for (const auto& [signal, value] : rig_->publishedFor(server_, me_.userId, event, payload, bus_))
                seen << describe(signal, value);
            // A handler registered twice would give two entries here and fail the comparison.
            QCOMPARE(seen, QStringList{expected});
        }
    }
};

QTEST_GUILESS_MAIN(BillingSocketListenerTest)
#include "billing_socket_listener_test.moc"
