/*
 * Tests the bridge with real HTTP calls to a dev server while its timers run on a fake clock. init
 * gives each test a reset server, a new clock, REST client and bus, and a fresh user. A test then
 * starts a bridge, moves time with advance, and judges the result from two sides: the bridge's own
 * state and signals, and what the server recorded in its sessions and request journal.
 */
#include "app/core/api/dio_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/billing/data/voice_billing_bridge.h"
#include "app/features/billing/domain/billing_event_bus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// Runs `task` to its end on the event loop (the bridge's calls are real HTTP), without moving
// virtual time; its failure is thrown here.
template <typename T> void await(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(std::move(task));  // stop and dispose never fail
    } else {
        // The failure travels in the outcome and is thrown again below, so tests can catch
        // ApiException or JsonDecodeError around await.
        const Outcome<T> out = run(std::move(task));
        QVERIFY(out.done);
        if (out.error)
            std::rethrow_exception(out.error);
    }
}

}  // namespace

// The bridge against the dev server's voice-session billing, on virtual time: when it beats, when
// it stops beating, what it closes and with which duration, what it passes on.
class VoiceBillingBridgeTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<BillingEventBus> bus_;
    DevServer::Tokens me_;

    // The bridge keeps references to all three fixtures. Each test holds it in a local variable,
    // so it is destroyed before cleanup and the next init replace them.
    std::unique_ptr<VoiceBillingBridge> bridge()
    {
        return std::make_unique<VoiceBillingBridge>(*rest_->dio, *bus_, *clock_);
    }

    // The sessions the server opened for me, oldest first.
    QJsonArray sessions()
    {
        const auto reply = server_.request("GET", "/__test__/billing/voice-sessions?userId=" + me_.userId);
        return QJsonDocument::fromJson(reply.body).array();
    }
    int heartbeatsOf(int session) { return sessions().at(session)["heartbeats"].toArray().size(); }
    // Holds the durations sent, one per close, so comparing with [60] checks both the value and
    // that there was a single close.
    QJsonArray closesOf(int session) { return sessions().at(session)["closes"].toArray(); }
    int requestsTo(const QString& path) { return server_.journal(path).size(); }
    // Counts over the whole journal by path ending, which also catches a close sent for an
    // unexpected or empty id.
    int closeRequests()
    {
        int count = 0;
        for (const QJsonValue& entry : server_.journal())
            count += entry["path"].toString().endsWith("/close") ? 1 : 0;
        return count;
    }

    // Moves virtual time on and lets the heartbeats it started reach the server.
    void advance(std::chrono::milliseconds by)
    {
        clock_->advance(by);
        // The fake clock only fires the timer; the request it starts needs real time on the event
        // loop to reach the server.
        QTest::qWait(150);
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        clock_ = std::make_unique<FakeClock>();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        bus_ = std::make_unique<BillingEventBus>();
        me_ = server_.mintTokens();
        // Makes the client's calls count as this user's, which is how sessions() finds them.
        rest_->tokens->access = me_.accessToken;
    }

    void cleanup()
    {
        rest_.reset();
        // Removes scripted answers a test did not use up, so they cannot reach the next one.
        server_.clearScripts();
    }

    // Heartbeats at +10 s and +20 s; the server ends the session, the third heartbeat's 410 ends
    // them for good, and stop still closes the session once, with the seconds it ran by the
    // monotonic clock, whatever the wall clock did meanwhile.
    void heartbeatsUntilTheServerEndsTheSessionThenClosesOnce()
    {
        auto b = bridge();
        await(b->start());
        QCOMPARE(sessions().size(), 1);
        const QString id = sessions().at(0)["id"].toString();
        QCOMPARE(b->billingSessionId(), std::optional<QString>(id));

        // At 9.9 s there is no beat yet; the next 0.1 s completes the 10 s interval and brings the
        // first.
        advance(9900ms);
        QCOMPARE(heartbeatsOf(0), 0);
        advance(100ms);
        QTRY_COMPARE(heartbeatsOf(0), 1);
        QCOMPARE(server_.journal("/metering/heartbeat").at(0)["body"].toObject(), (QJsonObject{{"sessionId", id}}));
        advance(10s);
        QTRY_COMPARE(heartbeatsOf(0), 2);

        // Ends the session on the server only. The bridge learns of it from the answer to its
        // third beat, at 30 s.
        server_.request("POST", "/__test__/billing/voice-sessions/" + id + "/end");
        LogCapture log;
        advance(10s);
        QTRY_VERIFY(log.contains("[VoiceBillingBridge] heartbeat 410 for " + id + " — stopping timer"));
        // Puts the wall clock back an hour; a duration taken from it would come out negative and
        // be cut to 0.
        clock_->setNow(clock_->now().addMilliseconds(-3600 * 1000));
        advance(30s);
        // Another 30 s would have brought three more beats had the timer survived the 410.
        QCOMPARE(requestsTo("/metering/heartbeat"), 3);

        // 10 + 10 + 10 + 30 seconds of virtual time; the hour taken off the wall clock does not
        // count.
        QCOMPARE(b->elapsedSeconds(), 60);
        await(b->stop(b->elapsedSeconds()));
        // By now elapsedSeconds is 0, so a second close would show up as [60, 0].
        await(b->stop(b->elapsedSeconds()));
        QCOMPARE(closesOf(0), QJsonArray{60});
        QCOMPARE(closeRequests(), 1);
        QCOMPARE(b->billingSessionId(), std::nullopt);
    }

    void otherHeartbeatFailuresAreLoggedAndTheBeatGoesOn()
    {
        auto b = bridge();
        await(b->start());
        // Scripted for one answer: the first beat gets the 500 and the second reaches the normal
        // endpoint. That is why two requests are journaled below but only one heartbeat is
        // recorded.
        server_.scriptAnswer("/metering/heartbeat", 500, QJsonObject{{"error", "boom"}}, 1);
        LogCapture log;
        advance(10s);
        QTRY_VERIFY(log.contains("[VoiceBillingBridge] heartbeat error: "));
        advance(10s);
        QTRY_COMPARE(heartbeatsOf(0), 1);
        QCOMPARE(requestsTo("/metering/heartbeat"), 2);
    }

    void aSessionAnswerWithoutAnIdIsNeverBilled_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<bool>("fails");
        QTest::newRow("{}") << QJsonValue(QJsonObject{}) << false;
        // An empty id is treated like a missing one: start succeeds and only logs.
        QTest::newRow("an empty id") << QJsonValue(QJsonObject{{"billingSessionId", ""}}) << false;
        QTest::newRow("a numeric id") << QJsonValue(QJsonObject{{"billingSessionId", 5}}) << true;
        // The id is usable here, but the secret of the wrong type makes the whole answer fail, so
        // the id is not kept.
        QTest::newRow("a numeric secret")
            << QJsonValue(QJsonObject{{"billingSessionId", "s"}, {"clientSecret", 1}}) << true;
        QTest::newRow("a list") << QJsonValue(QJsonArray{}) << true;
    }

    void aSessionAnswerWithoutAnIdIsNeverBilled()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(bool, fails);
        server_.scriptAnswer("/voice/session", 200, answer, 1, "POST");
        auto b = bridge();
        LogCapture log;
        bool failed = false;
        try {
            await(b->start());
        } catch (const JsonDecodeError&) {
            failed = true;
        }
        QCOMPARE(failed, fails);
        // The log line belongs to the answers that read well but lack an id; a decoding failure
        // throws before it.
        QCOMPARE(log.contains("[VoiceBillingBridge] POST /voice/session returned no billingSessionId"), !fails);
        QCOMPARE(b->billingSessionId(), std::nullopt);
        // Long enough for three beats, had a timer been started.
        advance(30s);
        await(b->stop(12));
        QCOMPARE(requestsTo("/metering/heartbeat"), 0);
        QCOMPARE(closeRequests(), 0);
    }

    void closesOnceWithTheDurationNeverBelowZero_data()
    {
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("sent");
        QTest::newRow("42 s") << 42 << 42;
        // The close is still sent, with -5 raised to 0.
        QTest::newRow("negative") << -5 << 0;
    }

    void closesOnceWithTheDurationNeverBelowZero()
    {
        QFETCH(int, duration);
        QFETCH(int, sent);
        auto b = bridge();
        await(b->start());
        await(b->stop(duration));
        await(b->stop(duration));
        QCOMPARE(closesOf(0), QJsonArray{sent});
        // Three intervals pass after stop to show that it ended the timer as well.
        advance(30s);
        QCOMPARE(requestsTo("/metering/heartbeat"), 0);
    }

    void startOnAHeldSessionClosesItWithZeroFirst()
    {
        auto b = bridge();
        await(b->start());
        // Makes the two schedules differ: a surviving first timer would fire 5 s into the second
        // session. It also makes a close with 0 distinct from one with the 5 s elapsed.
        advance(5s);
        await(b->start());
        QCOMPARE(sessions().size(), 2);
        QCOMPARE(closesOf(0), QJsonArray{0});
        QCOMPARE(closesOf(1), QJsonArray{});
        QCOMPARE(b->billingSessionId(), std::optional<QString>(sessions().at(1)["id"].toString()));
        QStringList order;
        // Keeps the last path segment of each POST, so the list shows that the old session is
        // closed before the new one is opened.
        for (const QJsonValue& entry : server_.journal())
            if (entry["method"].toString() == "POST")
                order << entry["path"].toString().section('/', -1);
        QCOMPARE(order, (QStringList{"session", "close", "session"}));
        // The new session beats on its own schedule, from its own start.
        advance(10s);
        QTRY_COMPARE(heartbeatsOf(1), 1);
        QCOMPARE(heartbeatsOf(0), 0);
    }

    void passesOnOnlyTheEndOfItsOwnSession()
    {
        auto b = bridge();
        await(b->start());
        const QString id = *b->billingSessionId();
        QSignalSpy terminated(b.get(), &VoiceBillingBridge::terminated);
        // Neither another session's id nor an empty one may pass; of the three events only the
        // last carries the held id.
        bus_->pushSessionTerminated({"another", "no_funds"});
        bus_->pushSessionTerminated({"", "failed"});
        bus_->pushSessionTerminated({id, "no_funds"});
        QCOMPARE(terminated.count(), 1);
        QCOMPARE(terminated.at(0).at(0).value<AiSessionTerminatedEvent>(), (AiSessionTerminatedEvent{id, "no_funds"}));
        // After stop the session is no longer held: nothing more is passed on.
        await(b->stop(1));
        bus_->pushSessionTerminated({id, "no_funds"});
        QCOMPARE(terminated.count(), 1);
    }

    void disposeAloneTellsTheServerNothing()
    {
        auto b = bridge();
        await(b->start());
        advance(10s);
        QTRY_COMPARE(heartbeatsOf(0), 1);
        // Connected before dispose, so the final count covers the event pushed afterwards with the
        // very id that was held.
        QSignalSpy terminated(b.get(), &VoiceBillingBridge::terminated);
        const QString id = *b->billingSessionId();
        await(b->dispose());
        // The one beat from before dispose must remain the only one after three more intervals.
        advance(30s);
        bus_->pushSessionTerminated({id, "no_funds"});
        QCOMPARE(heartbeatsOf(0), 1);
        QCOMPARE(closeRequests(), 0);
        QCOMPARE(terminated.count(), 0);
        QCOMPARE(b->billingSessionId(), std::nullopt);
    }

    void aBalanceBelowTheReserveRefusesTheSession()
    {
        // The balance is one below the reserve, 999 against 1000, so the server answers 402 and
        // opens no session.
        server_.request("POST", "/__test__/billing/balance", {{"userId", me_.userId}, {"balancePlanck", "999"}});
        server_.request("POST", "/__test__/billing/reserve", {{"reservePlanck", "1000"}});
        auto b = bridge();
        std::optional<int> status;
        QJsonObject data;
        try {
            await(b->start());
        } catch (const ApiException& error) {
            status = error.statusCode();
            data = error.data().value_or(QJsonObject{});
        }
        QCOMPARE(status, std::optional<int>(402));
        QCOMPARE(data["error"].toString(), QStringLiteral("insufficient_funds"));
        QCOMPARE(data["requiredPlanck"].toString(), QStringLiteral("1000"));
        QCOMPARE(data["availablePlanck"].toString(), QStringLiteral("999"));
        // The request throws inside start before any member is assigned, so the bridge holds
        // nothing.
        QCOMPARE(b->billingSessionId(), std::nullopt);
        QCOMPARE(sessions().size(), 0);
    }
};

QTEST_GUILESS_MAIN(VoiceBillingBridgeTest)
#include "voice_billing_bridge_test.moc"
