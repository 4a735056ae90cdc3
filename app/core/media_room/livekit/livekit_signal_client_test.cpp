/*
 * Drives the signal client through real sockets, with time under the test's control. Tests with a
 * room get a token from a development server shared by the whole run, join through a helper and
 * then watch the client's signals with spies; two others set up a local peer that misbehaves.
 * Network answers are awaited in real time, while the client's pings and time limits move only
 * when the fake clock is advanced. Each test that uses a room has its own room name, which keeps
 * one test's participants out of the next.
 */
#include "app/core/media_room/livekit/livekit_signal_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/log_capture.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

using namespace std::chrono_literals;
using zorva::FakeClock;
using zorva::LiveKitSignalClient;
using zorva::testing::DevServer;

namespace {

// What connectTo() needs for one participant, as the development server handed it out.
struct Grant {
    QString token;
    QUrl url;
};

// Packs a message into the bytes of one binary frame, for a peer that plays the server.
QByteArray bytesOf(const google::protobuf::MessageLite& message)
{
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Whether `update` names `identity`, gone (DISCONNECTED) or present (any other state: the server
// says JOINING until the participant's media connects).
bool names(const livekit::ParticipantUpdate& update, const char* identity, bool gone)
{
    // The state test is compared with `gone`: a JOINING participant gives false, which matches
    // gone = false, and DISCONNECTED gives true, which matches gone = true. An update that does
    // not name the identity gives false either way.
    for (const auto& info : update.participants())
        if (info.identity() == identity && (info.state() == livekit::ParticipantInfo::DISCONNECTED) == gone)
            return true;
    return false;
}

}  // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the test of the
// same name. Clients are local to their test, so they are destroyed before the server and clock
// they use.
class LiveKitSignalClientTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Shared by all tests and not set back between them, so a test may rely on steps of time but
    // not on an absolute value.
    FakeClock clock_;

    // Asks the server for a token. Entries of `extra` go in last and replace a field of the same
    // name; a "ttl" of -60 gives a token that has already run out.
    Grant grant(const QString& room, const QString& identity, const QJsonObject& extra = {})
    {
        QJsonObject body{{"room", room}, {"identity", identity}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        const auto answer = server_.request("POST", "/__test__/livekit/token", body).json();
        return {answer.value("token").toString(), QUrl(answer.value("url").toString())};
    }

    // Returns a joined client, or null with the reason logged. QVERIFY cannot be used here, as it
    // returns without a value, so each caller must check the pointer.
    std::unique_ptr<LiveKitSignalClient> join(const QString& room, const QString& identity)
    {
        auto client = std::make_unique<LiveKitSignalClient>(clock_);
        const Grant g = grant(room, identity);
        client->connectTo(g.url, g.token);
        // The limit of 10 s is real time. The client's own connect limit runs on the fake clock,
        // which stands still during this wait and so cannot end it.
        if (!QTest::qWaitFor([&] { return client->state() != LiveKitSignalClient::State::Connecting; }, 10000))
            return nullptr;
        if (client->state() != LiveKitSignalClient::State::Joined) {
            qWarning() << "join failed:" << client->errorString();
            return nullptr;
        }
        return client;
    }

private slots:
    // Runs once before the tests; if the server does not start, Qt Test runs none of them.
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void signalUrlCarriesTheProtocolQuery_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("expected");
        // The token in both rows is "t+1", so the expected "t%2B1" shows that the plus sign is
        // encoded. The two rows differ in the slash at the end of the room's path.
        QTest::newRow("trailing slash") << "ws://h:1/livekit/"
                                        << "ws://h:1/livekit/rtc?access_token=t%2B1&auto_subscribe=0&sdk=cpp"
                                           "&version=0.1.0&protocol=12";
        QTest::newRow("no slash") << "wss://h/lk"
                                  << "wss://h/lk/rtc?access_token=t%2B1&auto_subscribe=0&sdk=cpp&version=0.1.0"
                                     "&protocol=12";
    }
    void signalUrlCarriesTheProtocolQuery()
    {
        QFETCH(QString, room);
        QFETCH(QString, expected);
        // Default options: auto_subscribe is 0, and without a resume the query has no reconnect or
        // sid part.
        const QUrl url = LiveKitSignalClient::signalUrl(QUrl(room), QStringLiteral("t+1"), {});
        QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    }

    void joinAnswersWithTheRoomAndTheLocalParticipant()
    {
        auto ana = join("join-room", "ana");
        QVERIFY(ana);
        const auto& response = ana->joinResponse();
        QCOMPARE(QString::fromStdString(response.room().name()), QStringLiteral("join-room"));
        QCOMPARE(QString::fromStdString(response.participant().identity()), QStringLiteral("ana"));
        QVERIFY(!response.participant().sid().empty());
        QCOMPARE(response.other_participants_size(), 0);
        QVERIFY(response.ping_interval() > 0);
        // The time-out must be longer than the interval, or a quiet but healthy connection would
        // be given up before a pong could arrive.
        QVERIFY(response.ping_timeout() > response.ping_interval());

        // The server's record covers the whole run, so the entry is searched for by identity and
        // room.
        const auto joins = server_.request("GET", "/__test__/livekit/record").json().value("joins").toArray();
        bool seen = false;
        for (const auto& entry : joins) {
            const auto j = entry.toObject();
            if (j.value("identity") == "ana" && j.value("room") == "join-room") {
                seen = true;
                QCOMPARE(j.value("protocol").toInt(), LiveKitSignalClient::kProtocolVersion);
                QCOMPARE(j.value("autoSubscribe").toBool(), false);
            }
        }
        // Without this check a record that lacks the join would pass, as the comparisons in the
        // loop would never run.
        QVERIFY(seen);
        ana->leave();
    }

    void othersJoiningAndLeavingAreSeen()
    {
        auto ana = join("pair-room", "ana");
        QVERIFY(ana);
        // The spy must be in place before bob joins, or the update about him could go by unseen.
        QSignalSpy updates(ana.get(), &LiveKitSignalClient::participantsUpdated);

        auto bob = join("pair-room", "bob");
        QVERIFY(bob);
        QCOMPARE(bob->joinResponse().other_participants_size(), 1);
        QCOMPARE(QString::fromStdString(bob->joinResponse().other_participants(0).identity()), QStringLiteral("ana"));
        // Looks through all updates so far, because the one about bob need not be the first or the
        // last.
        auto seen = [&](bool gone) {
            for (const auto& args : updates)
                if (names(args.at(0).value<livekit::ParticipantUpdate>(), "bob", gone))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(seen(false), 10000);
        QVERIFY(!seen(true));

        bob->leave();
        // leave() closes on the client's side at once, so no waiting is needed here; ana hears of
        // it later, through the server.
        QCOMPARE(bob->state(), LiveKitSignalClient::State::Closed);
        QTRY_VERIFY_WITH_TIMEOUT(seen(true), 10000);
        QCOMPARE(ana->state(), LiveKitSignalClient::State::Joined);
        ana->leave();
    }

    void aRoomUpdateIsSeen()
    {
        auto ana = join("meta-room", "ana");
        QVERIFY(ana);
        // Set up before the request, since the update may reach the client soon after the server
        // has answered.
        QSignalSpy rooms(ana.get(), &LiveKitSignalClient::roomUpdated);
        const auto reply = server_.request("POST", "/__test__/livekit/room-metadata",
                                           {{"room", "meta-room"}, {"metadata", "topic: budget"}});
        QCOMPARE(reply.status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(rooms.size(), 1, 10000);
        QCOMPARE(rooms.at(0).at(0).value<livekit::Room>().metadata(), std::string("topic: budget"));
        ana->leave();
    }

    void aRefusedTokenFailsWithTheServersReason_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("ttl");
        QTest::newRow("not a token") << "garbage" << 0;
        // An empty token means that the granted one is kept, here with a life of -60 seconds. In
        // the other row ttl 0 leaves the field out, and the good token is replaced by text.
        QTest::newRow("expired") << "" << -60;
    }
    void aRefusedTokenFailsWithTheServersReason()
    {
        QFETCH(QString, token);
        QFETCH(int, ttl);
        Grant g = grant("refused-room", "eve", ttl ? QJsonObject{{"ttl", ttl}} : QJsonObject{});
        if (!token.isEmpty())
            g.token = token;
        LiveKitSignalClient client(clock_);
        QSignalSpy failed(&client, &LiveKitSignalClient::failed);
        QSignalSpy joined(&client, &LiveKitSignalClient::joined);
        client.connectTo(g.url, g.token);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QCOMPARE(joined.size(), 0);
        QCOMPARE(client.error(), LiveKitSignalClient::Error::TokenRefused);
        // Only the branch of explainRefusal() that has the server's reason writes this prefix, so
        // the check tells it from a bare socket error.
        QVERIFY2(client.errorString().startsWith("The room server refused the token: "),
                 qPrintable(client.errorString()));
        QCOMPARE(client.state(), LiveKitSignalClient::State::Closed);
        // After a failure the client is Closed, and a request is turned down instead of being
        // queued.
        QVERIFY(!client.sendOffer("v=0", 1));
    }

    void pingsGoOutAtTheServersIntervalAndArePonged()
    {
        auto ana = join("ping-room", "ana");
        QVERIFY(ana);
        QSignalSpy pongs(ana.get(), &LiveKitSignalClient::pongReceived);
        // Stops one second short of the interval: with 5 s the clock moves 4 s and no ping is due,
        // and the next second makes it 5.
        clock_.advance(std::chrono::seconds(ana->joinResponse().ping_interval() - 1));
        // Real time for a pong to arrive if a ping had gone out too early; without it the zero
        // below would prove nothing.
        QTest::qWait(50);
        QCOMPARE(pongs.size(), 0);
        clock_.advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(pongs.size(), 1, 10000);
        // The value is -1 until a pong has been measured.
        QVERIFY(ana->roundTripMs() >= 0);
        ana->leave();
    }

    void unansweredPingsLoseTheConnection()
    {
        auto ana = join("silent-room", "ana");
        QVERIFY(ana);
        QSignalSpy lost(ana.get(), &LiveKitSignalClient::disconnected);
        // Virtual time runs past the time-out with no frame in between: the pong of the first ping
        // cannot arrive while the clock jumps.
        clock_.advance(std::chrono::seconds(ana->joinResponse().ping_timeout() + 1));
        // A loss is noticed only when a ping is due, which may be after the first jump, so further
        // intervals follow. The loop stops at the first loss and gives up after ping_timeout + 1
        // rounds.
        for (int i = 0; i <= ana->joinResponse().ping_timeout() && lost.isEmpty(); ++i)
            clock_.advance(std::chrono::seconds(ana->joinResponse().ping_interval()));
        QCOMPARE(lost.size(), 1);
        QCOMPARE(ana->error(), LiveKitSignalClient::Error::Lost);
    }

    void aDroppedConnectionIsReported()
    {
        auto ana = join("drop-room", "ana");
        QVERIFY(ana);
        QSignalSpy lost(ana.get(), &LiveKitSignalClient::disconnected);
        const auto dropped =
            server_.request("POST", "/__test__/livekit/drop", {{"identity", "ana"}, {"room", "drop-room"}});
        // Makes sure that the server really cut one connection before the test waits for the
        // client to notice.
        QCOMPARE(dropped.json().value("dropped").toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
        QCOMPARE(ana->state(), LiveKitSignalClient::State::Closed);
        QCOMPARE(ana->error(), LiveKitSignalClient::Error::Lost);
    }

    void aMalformedFrameIsDroppedWithOneLogLine()
    {
        QWebSocketServer peer(QStringLiteral("peer"), QWebSocketServer::NonSecureMode);
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        connect(&peer, &QWebSocketServer::newConnection, &peer, [&peer] {
            // The socket stays a child of the server object, which deletes it at the end of the
            // test.
            QWebSocket* socket = peer.nextPendingConnection();
            // The bad frame comes first, while the client is still connecting: it must be dropped
            // without ending the attempt, so that the join after it still counts. The 13 bytes are
            // 4 of 0xff, 8 of text and the literal's closing null.
            socket->sendBinaryMessage(QByteArray("\xff\xff\xff\xff garbage", 13));
            livekit::SignalResponse join;
            join.mutable_join()->mutable_room()->set_name("odd-room");
            join.mutable_join()->set_ping_interval(5);
            socket->sendBinaryMessage(bytesOf(join));
        });
        // Created before the client connects, so that the warning about the bad frame is caught.
        zorva::testing::LogCapture logs;
        LiveKitSignalClient client(clock_);
        QSignalSpy joined(&client, &LiveKitSignalClient::joined);
        client.connectTo(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(peer.serverPort())), QStringLiteral("t"));
        QTRY_COMPARE_WITH_TIMEOUT(joined.size(), 1, 10000);
        QCOMPARE(QString::fromStdString(client.joinResponse().room().name()), QStringLiteral("odd-room"));
        QCOMPARE(logs.matching(QStringLiteral("malformed signal frame")).size(), 1);
        client.close();
    }

    void aServerThatNeverAnswersTimesOut()
    {
        // Accepts the TCP connection but never answers the WebSocket handshake, so the client
        // neither joins nor gets an error.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        LiveKitSignalClient client(clock_);
        QSignalSpy failed(&client, &LiveKitSignalClient::failed);
        LiveKitSignalClient::Options options;
        options.connectTimeout = 3s;
        client.connectTo(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(silent.serverPort())), QStringLiteral("t"),
                         options);
        // The clock moves only once the client has reached the server; the limit then runs out
        // during the handshake, not during the TCP connect.
        QVERIFY(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 10000));
        // 2 s of the 3 s limit must not fail yet; one more second reaches it. The count is
        // compared without waiting, because the timer's callback emits failed() directly.
        clock_.advance(2s);
        QCOMPARE(failed.size(), 0);
        clock_.advance(1s);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(client.error(), LiveKitSignalClient::Error::TimedOut);
    }
};

// The tests need an event loop for sockets and signals but no window system. The moc file is
// included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(LiveKitSignalClientTest)
#include "livekit_signal_client_test.moc"
