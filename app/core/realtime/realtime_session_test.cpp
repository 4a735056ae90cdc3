#include "app/core/realtime/realtime_session.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/realtime_rig.h"
#include "app/core/utils/server_reachability.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

// The session against the dev server's "/messenger" namespace: where its token comes from, how it
// repairs its connection, and how handlers ride on its sockets.
class RealtimeSessionTest : public QObject {
    Q_OBJECT

    DevServer server_;
    FakeClock clock_;
    DevServer::Tokens demo_;

    QList<QJsonObject> entries(const QString& event)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket")))
            if (entry.toObject().value("event").toString() == event)
                out << entry.toObject();
        return out;
    }

    QString authTokenOf(const QJsonObject& connect)
    {
        return connect.value("auth").toObject().value("token").toString();
    }

    std::unique_ptr<RealtimeRig> rig()
    {
        return std::make_unique<RealtimeRig>(QStringList{server_.baseUrl().toString()}, clock_);
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        QVERIFY(server_.resetWhenSocketsClosed());
        demo_ = server_.demo();
    }

    void connectsOnlyWithTheProvidersToken()
    {
        auto r = rig();
        r->session.connect();
        QTest::qWait(100);
        QVERIFY(!r->session.hasSocket());
        QCOMPARE(entries("connect").size(), 0);

        QVERIFY(r->connectAs(demo_));
        QCOMPARE(entries("connect").size(), 1);
        QCOMPARE(authTokenOf(entries("connect").first()), demo_.accessToken);
    }

    // The token expired while the app was away: the first connect is refused, the session asks the
    // provider once for a replacement (a refresh) and connects with it. A second refusal right
    // after waits for the next connect.
    void aRefusalGetsExactlyOneRefreshedTokenAndReconnects_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("connects");
        QTest::newRow("the refreshed token is taken") << 1 << true;
        QTest::newRow("a second refusal does not loop") << 5 << false;
    }

    void aRefusalGetsExactlyOneRefreshedTokenAndReconnects()
    {
        QFETCH(int, refusals);
        QFETCH(bool, connects);
        auto r = rig();
        r->signIn(demo_);
        QSignalSpy connected(&r->session, &RealtimeSession::connected);
        QSignalSpy errors(&r->session, &RealtimeSession::errorReceived);
        server_.refuseSockets(refusals, "token expired");
        LogCapture log;
        r->session.connect();
        QTRY_COMPARE(entries("connect_refused").size(), std::min(refusals, 2));
        if (connects)
            QTRY_COMPARE(connected.count(), 1);
        // Long enough for every repair to wake, short of the server's ping window: past it the
        // healthy socket would be declared dead on the fake clock and its reconnect race the wait.
        clock_.advance(std::chrono::seconds(30));
        QTest::qWait(200);
        QCOMPARE(connected.count(), connects ? 1 : 0);
        QCOMPARE(entries("connect_refused").size(), std::min(refusals, 2));
        QCOMPARE(errors.count(), std::min(refusals, 2));
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("token expired"));
        QCOMPARE(server_.journal("/auth/refresh").size(), 1);
        const QString fresh = *r->store->access;
        QVERIFY(fresh != demo_.accessToken);
        if (connects)
            QCOMPARE(authTokenOf(entries("connect").last()), fresh);
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(demo_.accessToken) && !line.contains(fresh), qPrintable(line));
    }

    void aDropByTheServerIsRepairedAfterTheDelayWithAFreshToken()
    {
        auto r = rig();
        QSignalSpy disconnects(&r->session, &RealtimeSession::disconnected);
        QVERIFY(r->connectAs(demo_));
        server_.dropSockets(demo_.userId);
        QTRY_COMPARE(disconnects.count(), 1);
        QCOMPARE(disconnects.at(0).at(0).toString(), QStringLiteral("io server disconnect"));
        clock_.advance(RealtimeSession::kReconnectDelay - std::chrono::milliseconds(100));
        QTest::qWait(50);
        QCOMPARE(entries("connect").size(), 1);
        // The token expired during the drop: the attempt asks the provider afresh.
        const DevServer::Tokens fresh = server_.mintTokens(demo_.userId);
        server_.revokeToken(demo_.accessToken);
        r->signIn(fresh);
        clock_.advance(std::chrono::milliseconds(100));
        QTRY_VERIFY(r->session.isConnected());
        QCOMPARE(entries("connect").size(), 2);
        QCOMPARE(authTokenOf(entries("connect").last()), fresh.accessToken);
    }

    // "End all other sessions" on one device: the ended session's connection is closed by the
    // server at once, and its repair a reconnect delay later learns that the session is over
    // (refused, its refresh refused, the tokens gone) instead of the app finding out at its next
    // request. A session that was not ended keeps its connection.
    void aSessionEndedElsewhereIsKnownWithinTheReconnectDelay()
    {
        const QJsonObject other = server_.request("POST", "/__test__/sessions", {{"userId", demo_.userId}}).json();
        const DevServer::Tokens ended{demo_.userId, other.value("accessToken").toString(),
                                      other.value("refreshToken").toString()};
        auto kept = rig();
        QVERIFY(kept->connectAs(demo_));
        auto r = rig();
        QVERIFY(r->connectAs(ended));
        QSignalSpy disconnects(&r->session, &RealtimeSession::disconnected);
        QSignalSpy keptDisconnects(&kept->session, &RealtimeSession::disconnected);
        QSignalSpy refused(r->tokens.get(), &TokenProvider::sessionRefused);

        const DevServer::Reply answer =
            server_.request("DELETE", "/auth/sessions/" + other.value("sessionId").toString(), {},
                            {{"Authorization", "Bearer " + demo_.accessToken.toUtf8()}});
        QCOMPARE(answer.status, 200);
        QTRY_COMPARE(disconnects.count(), 1);
        QCOMPARE(disconnects.at(0).at(0).toString(), QStringLiteral("io server disconnect"));
        QCOMPARE(refused.count(), 0);

        clock_.advance(RealtimeSession::kReconnectDelay);
        QTRY_COMPARE(refused.count(), 1);
        QVERIFY(!r->store->access && !r->store->refresh);
        QVERIFY(!r->session.isConnected());
        QVERIFY(kept->session.isConnected());
        QCOMPARE(keptDisconnects.count(), 0);
        QCOMPARE(kept->store->access, std::optional<QString>(demo_.accessToken));
    }

    void aRepairFindingTheSocketBackOrDisconnectedAddsNothing()
    {
        auto r = rig();
        QVERIFY(r->connectAs(demo_));
        server_.dropSockets(demo_.userId);
        QTRY_VERIFY(!r->session.isConnected());
        // The socket comes back by other means before the repair wakes.
        QVERIFY(r->connectAs(demo_));
        clock_.advance(RealtimeSession::kReconnectDelay);
        QTest::qWait(50);
        QCOMPARE(entries("connect").size(), 2);

        server_.dropSockets(demo_.userId);
        QTRY_VERIFY(!r->session.isConnected());
        r->session.disconnect();
        clock_.advance(RealtimeSession::kReconnectDelay);
        QTest::qWait(50);
        QCOMPARE(entries("connect").size(), 2);
        QVERIFY(!r->session.hasSocket());
    }

    // Whichever way the connection finds the server gone (its pings stop, its attempts meet
    // nobody), the app hears it within a few retries, and hears it is back once it connects again.
    void theConnectionTellsWhetherTheServerAnswers()
    {
        DevServer own;
        QVERIFY2(own.start(), qPrintable(own.errorString()));
        const quint16 port = own.port();
        RealtimeRig r({own.baseUrl().toString()}, clock_);
        ServerReachability reachability;
        reportReachability(r.session, reachability);
        QList<bool> changes;
        connect(&reachability, &ServerReachability::reachabilityChanged, this,
                [&changes](bool reachable) { changes << reachable; });
        const DevServer::Tokens demo = own.demo();
        QVERIFY(r.connectAs(demo));
        QVERIFY(reachability.isReachable());

        // The server stops pinging: past the deadline it counts as gone, and the retry that
        // follows finds it again.
        QCOMPARE(own.request("POST", "/__test__/sockets/stall-pings", {{"userId", demo.userId}}).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT((clock_.advance(std::chrono::seconds(5)), !reachability.isReachable()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT((clock_.advance(std::chrono::seconds(1)), r.session.isConnected()), 20000);
        QVERIFY(reachability.isReachable());
        QCOMPARE(changes, (QList<bool>{false, true}));

        // The server goes away: the connection's own retries meet nobody.
        own.stop();
        QTRY_VERIFY_WITH_TIMEOUT((clock_.advance(std::chrono::milliseconds(500)), !reachability.isReachable()), 20000);
        // Back where it was (with a fresh state, so the old token may be refused: an answer too).
        QVERIFY2(own.start(port), qPrintable(own.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT((clock_.advance(std::chrono::seconds(1)), reachability.isReachable()), 30000);
        QCOMPARE(changes, (QList<bool>{false, true, false, true}));
        r.session.dispose();
    }

    void handlersRideOnEverySocketUntilTheirContextGoes()
    {
        auto r = rig();
        QStringList balances;
        auto context = std::make_unique<QObject>();
        r->session.on("billing_balance_changed", context.get(),
                      [&balances](const QJsonValue& v) { balances << v.toObject().value("balance").toString(); });
        QVERIFY(r->connectAs(demo_));
        QVERIFY(r->connectAs(demo_));  // a rebuilt socket
        server_.emitEvent("billing_balance_changed", QJsonObject{{"balance", "5"}}, demo_.userId);
        QTRY_COMPARE(balances, QStringList{"5"});

        context.reset();
        // Registered after the socket was built, this one still hears the next event.
        int later = 0;
        QObject laterContext;
        r->session.on("billing_balance_changed", &laterContext, [&later](const QJsonValue&) { ++later; });
        server_.emitEvent("billing_balance_changed", QJsonObject{{"balance", "6"}}, demo_.userId);
        QTRY_COMPARE(later, 1);
        QCOMPARE(balances, QStringList{"5"});
    }

    void disposeSilencesEverything()
    {
        auto r = rig();
        QSignalSpy disconnects(&r->session, &RealtimeSession::disconnected);
        QVERIFY(r->connectAs(demo_));
        r->session.dispose();
        QVERIFY(!r->session.isConnected());
        QCOMPARE(disconnects.count(), 0);
        r->session.connect();
        QTest::qWait(100);
        QCOMPARE(entries("connect").size(), 1);
    }
};

QTEST_GUILESS_MAIN(RealtimeSessionTest)
#include "realtime_session_test.moc"
