/*
 * Tests the client over real local sockets against two peers: the dev server for the ordinary life
 * of a connection, and a server scripted frame by frame for the rest. Results that need the
 * network are awaited with the event loop running, while time-outs and retry delays mostly run on
 * a fake clock that moves only when a test advances it. A Recorder collects the client's
 * callbacks, and the dev server's journal shows what reached the other side. The fake clock is
 * shared by all tests and never set back, so they count elapsed time, not absolute time.
 */
#include "app/core/realtime/socket_io_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/utils/clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace zorva;
using zorva::testing::DevServer;

namespace {

// Compact, because the client puts this text into its connect frame as it stands;
// answersServerPings compares that frame literally.
QByteArray authFor(const QString& token)
{
    return QJsonDocument(QJsonObject{{"token", token}}).toJson(QJsonDocument::Compact);
}

// Everything a client reports, in arrival order.
struct Recorder {
    int connects = 0;
    QStringList connectErrors;
    QList<QJsonValue> errors;
    QStringList disconnects;
    QList<QPair<QString, QJsonValue>> events;

    // The handlers keep a pointer to this recorder, which the tests declare after the client and
    // so destroy before it. That works because the client's destructor reports nothing.
    void attach(SocketIoClient& client, const QStringList& eventNames = {})
    {
        client.onConnect([this] { ++connects; });
        client.onConnectError([this](const QString& reason) { connectErrors << reason; });
        client.onError([this](const QJsonValue& payload) { errors << payload; });
        client.onDisconnect([this](const QString& reason) { disconnects << reason; });
        // An event name that is not listed here gets no handler, so it leaves no trace in events.
        for (const QString& name : eventNames)
            client.on(name, [this, name](const QJsonValue& argument) { events.append({name, argument}); });
    }
};

// A WebSocket server of our own, for what the dev server never sends: other protocol versions,
// malformed and binary frames, silence. The test writes each frame by hand.
class ScriptedServer : public QObject {
public:
    ScriptedServer() : server_(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system pick a free port; url() reads back the one chosen.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QWebSocketServer::newConnection, this, [this] {
            // A later connection replaces the pointer. A test that expects a reconnect therefore
            // sets peer to null first and then calls waitForPeer.
            peer = server_.nextPendingConnection();
            peer->setParent(this);
            connect(peer, &QWebSocket::textMessageReceived, this, [this](const QString& f) { received << f; });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
    bool waitForPeer()
    {
        // Returns at once when a peer is already there, so on its own it does not show that a new
        // connection was made.
        return QTest::qWaitFor([this] { return peer != nullptr; }, 5000);
    }
    // Searches everything received so far, over all connections. To wait for a fresh frame of a
    // kind already seen, clear received first.
    bool waitForReceived(const QString& prefix)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString& f : std::as_const(received))
                    if (f.startsWith(prefix))
                        return true;
                return false;
            },
            5000);
    }
    void send(const QString& frame) { peer->sendTextMessage(frame); }
    // These values give a ping watchdog of 25000 + 20000 = 45000 ms and a frame limit of 1000000
    // bytes.
    void open()
    {
        send("0{\"sid\":\"e1\",\"upgrades\":[],\"pingInterval\":25000,\"pingTimeout\":20000,\"maxPayload\":1000000}");
    }
    // Opens the connection with the given open packet data and accepts the namespace.
    void openWith(const QString& handshake)
    {
        send("0" + handshake);
        // The client sends its namespace connect only after taking the open packet, so seeing it
        // here proves that the handshake was accepted before the namespace is opened.
        QVERIFY(waitForReceived("40/messenger"));
        send("40/messenger,{\"sid\":\"n1\"}");
    }

    QPointer<QWebSocket> peer;
    QStringList received;

private:
    QWebSocketServer server_;
};

// Global because a Qt message handler is a plain function pointer and cannot carry a capture.
QStringList capturedLog;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) { capturedLog << message; }

}  // namespace

class SocketIoClientTest : public QObject {
    Q_OBJECT

private:
    // The other options keep their defaults, so the tests can count on a connect time-out of 10000
    // ms and a first retry after 1000 ms. With random at 0 the jitter's deviation is 0 too.
    std::unique_ptr<SocketIoClient> makeClient(const QUrl& url, const QByteArray& auth)
    {
        SocketIoClient::Options options;
        options.url = url;
        options.nsp = QStringLiteral("/messenger");
        options.authJson = auth;
        options.random = [] { return 0.0; };  // delays of exactly 1 s, 2 s, 4 s...
        return std::make_unique<SocketIoClient>(options, clock_);
    }

    // Inbound socket events of the journal, in order, as "event data-as-JSON".
    QStringList journalledEvents(const QString& event)
    {
        QStringList out;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket"))) {
            const QJsonObject o = entry.toObject();
            if (o.value("event").toString() == event)
                out << QString::fromUtf8(QJsonDocument(o.value("data").toArray()).toJson(QJsonDocument::Compact));
        }
        return out;
    }

    // Counts entries by event name; each comparison adds 1 or 0.
    int journalCount(const QString& event)
    {
        int n = 0;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket")))
            n += entry.toObject().value("event").toString() == event;
        return n;
    }

    // One server process serves the whole class; init() brings it back to a known state.
    DevServer server_;
    FakeClock clock_;
    DevServer::Tokens demo_;

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // Qt Test calls this before every test function and every data row. The tokens are read after
    // the reset, so that they belong to the state the test starts from.
    void init()
    {
        QVERIFY(server_.resetWhenSocketsClosed());
        demo_ = server_.demo();
    }

    void connectsWithAuthAndSendsQueuedEmitsInOrder()
    {
        auto client = makeClient(server_.baseUrl(), authFor(demo_.accessToken));
        Recorder r;
        r.attach(*client);
        // Written before the connection exists: sent in this order once the namespace is open.
        client->emitEvent("probe", "{\"n\":1,\"a\":\"x\"}");
        client->emitEvent("probe", "{\"n\":2}");
        QCOMPARE(client->queuedEmits(), 2);
        client->connectToServer();
        QTRY_COMPARE(r.connects, 1);
        QVERIFY(client->isConnected());
        QVERIFY(!client->id().isEmpty());
        QCOMPARE(client->handshake().pingInterval, 25000);
        client->emitEvent("probe", "{\"n\":3}");
        // Waits for the number first, then compares the contents once; the third event went out
        // directly, after the two queued ones.
        QTRY_COMPARE(journalledEvents("probe").size(), 3);
        // QJsonObject keeps its keys sorted, so the first event, written with n before a, comes
        // back from the journal with a first.
        QCOMPARE(journalledEvents("probe"), QStringList({"[{\"a\":\"x\",\"n\":1}]", "[{\"n\":2}]", "[{\"n\":3}]"}));
        QVERIFY(r.connectErrors.isEmpty());
        QCOMPARE(client->queuedEmits(), 0);
    }

    // What the caller does after an emit may hold the thread for a while: the event is on its way
    // meanwhile, not only once the event loop runs again.
    void anEmitLeavesWhileTheThreadIsHeld()
    {
        auto client = makeClient(server_.baseUrl(), authFor(demo_.accessToken));
        Recorder r;
        r.attach(*client);
        client->connectToServer();
        QTRY_COMPARE(r.connects, 1);
        client->emitEvent("probe", "{\"n\":1}");
        // Blocks the event loop, so nothing can leave during this time unless emitEvent has
        // already pushed it to the system.
        QThread::msleep(1500);
        // In seconds, to match the journal's epoch. Without the flush in send(), the write would
        // start only after this moment and arrived would be the larger number.
        const double released = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
        QTRY_COMPARE(journalledEvents("probe").size(), 1);
        double arrived = 0;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket")))
            if (entry.toObject().value("event").toString() == QLatin1String("probe"))
                arrived = entry.toObject().value("epoch").toDouble();
        QVERIFY2(arrived < released,
                 qPrintable(QStringLiteral("arrived %1 s after the thread was released").arg(arrived - released)));
    }

    void receivesServerEvents()
    {
        auto client = makeClient(server_.baseUrl(), authFor(demo_.accessToken));
        Recorder r;
        r.attach(*client, {"hello", "bare"});
        client->connectToServer();
        QTRY_COMPARE(r.connects, 1);
        server_.emitEvent("hello", QJsonObject{{"x", 1}}, demo_.userId);
        server_.emitEvent("bare", QJsonValue::Null, demo_.userId);
        // Nobody listens for this one: the client ignores it, and the count of two below leaves it
        // out.
        server_.emitEvent("unheard", QJsonObject{}, demo_.userId);
        QTRY_COMPARE(r.events.size(), 2);
        QCOMPARE(r.events.at(0).first, QStringLiteral("hello"));
        QCOMPARE(r.events.at(0).second.toObject().value("x").toInt(), 1);
        QCOMPARE(r.events.at(1).first, QStringLiteral("bare"));
        // The test leaves open whether a null argument arrives as null or as no argument at all.
        QVERIFY(r.events.at(1).second.isUndefined() || r.events.at(1).second.isNull());
    }

    void refusalIsReportedAndNeverRetried_data()
    {
        // An empty token stands for the valid demo token. The first row is refused for its token
        // alone; the second is refused, despite a good token, because the server was told to
        // refuse once.
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<QString>("message");
        QTest::newRow("revoked token") << "at_not_known" << 0 << "unauthorized: invalid token";
        QTest::newRow("server refuses") << "" << 1 << "token expired";
    }

    void refusalIsReportedAndNeverRetried()
    {
        QFETCH(QString, token);
        QFETCH(int, refusals);
        QFETCH(QString, message);
        if (refusals)
            server_.refuseSockets(refusals, message);
        auto client = makeClient(server_.baseUrl(), authFor(token.isEmpty() ? demo_.accessToken : token));
        Recorder r;
        r.attach(*client);
        client->connectToServer();
        QTRY_COMPARE(r.errors.size(), 1);
        QCOMPARE(r.errors.at(0).toObject().value("message").toString(), message);
        // A refusal comes through onError alone: it is neither a failed attempt nor a disconnect.
        QVERIFY(r.connectErrors.isEmpty());
        QVERIFY(r.disconnects.isEmpty());
        // Two minutes is well past the 30 s cap on the delay, so any retry that had been scheduled
        // would fire here.
        clock_.advance(std::chrono::minutes(2));
        QTest::qWait(100);  // a retry, if one were made, would reach the server within this
        // One refusal in the journal means that one attempt was made in all.
        QCOMPARE(journalCount("connect_refused"), 1);
        QCOMPARE(r.connects, 0);
        QVERIFY(!client->isConnected());
    }

    void serverDisconnectIsNotRetried()
    {
        auto client = makeClient(server_.baseUrl(), authFor(demo_.accessToken));
        Recorder r;
        r.attach(*client);
        client->connectToServer();
        QTRY_COMPARE(r.connects, 1);
        // The return value confirms that exactly one socket was dropped, so the disconnect below
        // comes from this call.
        QCOMPARE(server_.dropSockets(demo_.userId), 1);
        QTRY_COMPARE(r.disconnects, QStringList{"io server disconnect"});
        clock_.advance(std::chrono::minutes(2));
        QTest::qWait(100);
        QCOMPARE(journalCount("connect"), 1);
        // An explicit connect opens it again.
        client->connectToServer();
        QTRY_COMPARE(r.connects, 2);
    }

    void clientDisconnectSaysGoodbye()
    {
        auto client = makeClient(server_.baseUrl(), authFor(demo_.accessToken));
        Recorder r;
        r.attach(*client);
        client->connectToServer();
        QTRY_COMPARE(r.connects, 1);
        client->disconnectFromServer();
        // Compared without waiting, because disconnectFromServer runs the callback before it
        // returns. The journal entry below has to cross the network and so is awaited.
        QCOMPARE(r.disconnects, QStringList{"io client disconnect"});
        QTRY_COMPARE(journalCount("disconnect"), 1);
        // A retry left pending by the disconnect would fire within this time.
        clock_.advance(std::chrono::minutes(2));
        QCOMPARE(r.connects, 1);
    }

    void transportLossReconnectsWithBackoff()
    {
        auto client = makeClient(server_.baseUrl(), authFor(demo_.accessToken));
        Recorder r;
        r.attach(*client);
        client->connectToServer();
        QTRY_COMPARE(r.connects, 1);
        // The connection breaks without a goodbye; the first retry, 1 s later, gets through.
        const auto killed = server_.request("POST", "/__test__/sockets/kill", QJsonObject{{"userId", demo_.userId}});
        QCOMPARE(killed.json().value("killed").toInt(), 1);
        QTRY_COMPARE(r.disconnects, QStringList{"transport close"});
        QVERIFY(!client->isConnected());
        // The fake clock stands still while the test waits for real events, so the 1000 ms delay
        // still has its full length here: 999 must not start a retry, and one more must.
        clock_.advance(std::chrono::milliseconds(999));
        // Gives a retry started too early real time to reach the server and show up in the
        // journal.
        QTest::qWait(50);
        QCOMPARE(journalCount("connect"), 1);
        clock_.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(r.connects, 2);
        QCOMPARE(journalCount("connect"), 2);
    }

    void pingTimeoutReconnects()
    {
        auto client = makeClient(server_.baseUrl(), authFor(demo_.accessToken));
        Recorder r;
        r.attach(*client);
        client->connectToServer();
        QTRY_COMPARE(r.connects, 1);
        server_.request("POST", "/__test__/sockets/stall-pings", QJsonObject{{"userId", demo_.userId}});
        // One short of 25000 + 20000. The fake clock has not moved since the connection opened, so
        // the silence is measured from that moment.
        clock_.advance(std::chrono::milliseconds(44999));
        QVERIFY(r.disconnects.isEmpty());
        clock_.advance(std::chrono::milliseconds(1));
        // No waiting is needed: advance() runs the due timer, which reports the disconnect
        // directly.
        QCOMPARE(r.disconnects, QStringList{"ping timeout"});
        clock_.advance(std::chrono::milliseconds(1000));
        QTRY_COMPARE(r.connects, 2);
    }

    void answersServerPings()
    {
        ScriptedServer scripted;
        auto client = makeClient(scripted.url(), authFor("t"));
        Recorder r;
        r.attach(*client);
        client->connectToServer();
        QVERIFY(scripted.waitForPeer());
        scripted.open();
        // Checks the whole connect frame: 4 for message, 0 for connect, then the namespace, a
        // comma and the auth JSON.
        QVERIFY(scripted.waitForReceived("40/messenger,{\"token\":\"t\"}"));
        scripted.send("40/messenger,{\"sid\":\"n1\"}");
        QTRY_COMPARE(r.connects, 1);
        // Each ping re-arms the time-out, so a steady server never times out.
        for (int i = 0; i < 3; ++i) {
            // Three steps of 30 s make 90 s, twice the 45 s limit; only the ping within each step
            // keeps the watchdog quiet.
            clock_.advance(std::chrono::seconds(30));
            // Cleared so that the wait below needs a new pong and cannot be met by the previous
            // round's.
            scripted.received.clear();
            scripted.send("2");
            QVERIFY(scripted.waitForReceived("3"));
        }
        QVERIFY(r.disconnects.isEmpty());
    }

    void connectTimesOutAndRetries()
    {
        ScriptedServer scripted;  // accepts the WebSocket and never answers
        auto client = makeClient(scripted.url(), authFor("t"));
        Recorder r;
        r.attach(*client);
        client->connectToServer();
        // The WebSocket is open from here on, so the time-out below shows that the limit also
        // covers a server that never sends its open packet.
        QVERIFY(scripted.waitForPeer());
        clock_.advance(std::chrono::milliseconds(9999));
        QVERIFY(r.connectErrors.isEmpty());
        clock_.advance(std::chrono::milliseconds(1));
        QCOMPARE(r.connectErrors, QStringList{"timeout"});
        // Forgets the first connection, so that waitForPeer below can succeed only through the
        // retry.
        scripted.peer = nullptr;
        clock_.advance(std::chrono::milliseconds(1000));
        QVERIFY(scripted.waitForPeer());
    }

    void olderServerIsAConnectError()
    {
        ScriptedServer scripted;
        auto client = makeClient(scripted.url(), authFor("t"));
        Recorder r;
        r.attach(*client);
        client->connectToServer();
        QVERIFY(scripted.waitForPeer());
        scripted.open();
        QVERIFY(scripted.waitForReceived("40/messenger"));
        // The decoder refuses a namespace connect without an id. As the client is not connected
        // yet, that ends the attempt at once instead of leaving it to the 10 s time-out.
        scripted.send("40/messenger");  // a version 2 server's answer carries no session id
        QTRY_COMPARE(r.connectErrors.size(), 1);
        QVERIFY(r.connectErrors.at(0).contains("version 2"));
        QCOMPARE(r.connects, 0);
    }

    // What a server may send that this client cannot use: each is dropped with a log line, the
    // connection stays up and the next good event is delivered.
    void dropsMalformedPackets_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("binary");
        QTest::newRow("bad JSON") << "42/messenger,[\"hello\",{\"x\":" << false;
        QTest::newRow("object where the event list belongs") << "42/messenger,{\"hello\":1}" << false;
        // This one is well formed; it is dropped by the namespace comparison after decoding, not
        // by the decoder.
        QTest::newRow("unknown namespace") << "42/other,[\"hello\",{\"x\":1}]" << false;
        QTest::newRow("event name is not text") << "42/messenger,[7,{\"x\":1}]" << false;
        QTest::newRow("binary event packet") << "451-/messenger,[\"hello\",{\"_placeholder\":true,\"num\":0}]" << false;
        QTest::newRow("binary frame") << "\x04\x01\x02" << true;
        QTest::newRow("unknown Engine.IO type") << "9hello" << false;
        QTest::newRow("empty frame") << "" << false;
        QTest::newRow("second namespace connect") << "40/messenger,{\"sid\":\"other\"}" << false;
        QTest::newRow("acknowledgement nobody asked for") << "43/messenger,1[\"x\"]" << false;
        // Had it been accepted, it would have shortened the watchdog to 2 ms and sent the
        // namespace connect again.
        QTest::newRow("second open packet") << "0{\"sid\":\"e2\",\"pingInterval\":1,\"pingTimeout\":1}" << false;
    }

    void dropsMalformedPackets()
    {
        QFETCH(QString, frame);
        QFETCH(bool, binary);
        ScriptedServer scripted;
        auto client = makeClient(scripted.url(), authFor("t"));
        Recorder r;
        r.attach(*client, {"hello"});
        client->connectToServer();
        QVERIFY(scripted.waitForPeer());
        scripted.open();
        QVERIFY(scripted.waitForReceived("40/messenger"));
        scripted.send("40/messenger,{\"sid\":\"n1\"}");
        QTRY_COMPARE(r.connects, 1);

        // Logging is captured only from here until the good event arrives, so lines written while
        // connecting are not counted.
        capturedLog.clear();
        const auto previous = qInstallMessageHandler(captureLog);
        if (binary)
            scripted.peer->sendBinaryMessage(frame.toLatin1());
        else
            scripted.send(frame);
        // One connection delivers in order, so once this event arrives the frame before it has
        // been dealt with and no further waiting is needed.
        scripted.send("42/messenger,[\"hello\",{\"ok\":true}]");
        const bool delivered = QTest::qWaitFor([&] { return !r.events.isEmpty(); }, 5000);
        // Restored before the checks, because a failing QVERIFY returns from the function and
        // would leave the capture installed for later tests.
        qInstallMessageHandler(previous);
        QVERIFY(delivered);
        // Several of the bad frames name "hello" as well; a single event shows that none of them
        // got through to the handler.
        QCOMPARE(r.events.size(), 1);
        QVERIFY(r.events.at(0).second.toObject().value("ok").toBool());
        QVERIFY(client->isConnected());
        QVERIFY(r.disconnects.isEmpty());
        QCOMPARE(capturedLog.size(), 1);
        QVERIFY(capturedLog.at(0).startsWith("[Socket] "));
    }

    void eventAskingForAnAckIsAPlainEvent()
    {
        ScriptedServer scripted;
        auto client = makeClient(scripted.url(), authFor("t"));
        Recorder r;
        r.attach(*client, {"hello"});
        client->connectToServer();
        QVERIFY(scripted.waitForPeer());
        scripted.open();
        QVERIFY(scripted.waitForReceived("40/messenger"));
        scripted.send("40/messenger,{\"sid\":\"n1\"}");
        QTRY_COMPARE(r.connects, 1);
        scripted.received.clear();
        // The 7 before the list is the acknowledgement id the server wants answered.
        scripted.send("42/messenger,7[\"hello\",{\"n\":1}]");
        QTRY_COMPARE(r.events.size(), 1);
        QCOMPARE(r.events.at(0).second.toObject().value("n").toInt(), 1);
        // Allows time for a reply that should not come; 43 would be its prefix, a message carrying
        // an acknowledgement.
        QTest::qWait(50);
        QVERIFY(scripted.received.filter("43").isEmpty());  // no acknowledgement goes back
    }

    // A seeded run of random and mutated event packets over the wire: the connection stays up, every
    // packet the decoder refuses leaves exactly one log line, and a good event still gets through.
    void survivesMutatedPacketsOverTheWire()
    {
        ScriptedServer scripted;
        auto client = makeClient(scripted.url(), authFor("t"));
        Recorder r;
        r.attach(*client, {"hello"});
        client->connectToServer();
        QVERIFY(scripted.waitForPeer());
        scripted.open();
        QVERIFY(scripted.waitForReceived("40/messenger"));
        scripted.send("40/messenger,{\"sid\":\"n1\"}");
        QTRY_COMPARE(r.connects, 1);

        // Without the leading 4 of Engine.IO: decodeSocketIoPacket is called on this form below,
        // and the 4 is added when the packet is sent.
        const QString seed = "2/messenger,[\"new_message\",{\"id\":\"m1\",\"content\":\"x\",\"n\":[1,2.5,true,null]}]";
        const QString alphabet = "0123456789/,[]{}\":-.etrufalsn\\";
        // A fixed seed makes each run produce the same packets, so a failure can be repeated.
        QRandomGenerator random(1214);
        int refused = 0;
        capturedLog.clear();
        const auto previous = qInstallMessageHandler(captureLog);
        for (int i = 0; i < 400; ++i) {
            QString packet = seed;
            for (int e = 0, edits = 1 + random.bounded(3); e < edits; ++e) {
                // The range is 2 to size - 1, which leaves the first two characters, "2/",
                // untouched. At most three characters are removed, so the packet never gets too
                // short for this.
                const int at = 2 + random.bounded(packet.size() - 2);  // the type stays an event
                if (random.bounded(2))
                    packet.remove(at, 1);
                else
                    packet.insert(at, alphabet.at(random.bounded(alphabet.size())));
            }
            // Works out independently what the client should drop: packets that do not decode and
            // those whose edited namespace no longer matches. The || keeps std::get away from a
            // variant that holds an error.
            refused += std::holds_alternative<PacketError>(decodeSocketIoPacket(packet))
                || std::get<SocketIoPacket>(decodeSocketIoPacket(packet)).nsp != "/messenger";
            scripted.send("4" + packet);
        }
        // Sent last, so its arrival means that all 400 packets before it have been handled and the
        // log is complete.
        scripted.send("42/messenger,[\"hello\",{\"ok\":true}]");
        const bool delivered = QTest::qWaitFor([&] { return !r.events.isEmpty(); }, 5000);
        qInstallMessageHandler(previous);
        QVERIFY(delivered);
        // Without at least one refusal the comparison below would hold for a run that tested
        // nothing.
        QVERIFY(refused > 0);
        // Packets that still decode under the right namespace find no handler and are ignored
        // without a log line, so the two numbers match exactly.
        QCOMPARE(capturedLog.filter("[Socket] dropped").size(), refused);
        QVERIFY(client->isConnected());
        QVERIFY(r.disconnects.isEmpty());
    }

    // A frame larger than the server's maxPayload would make it close the connection; it is refused
    // before it is written, at the exact byte count (UTF-8, as the server counts), and the
    // connection carries on.
    void refusesFramesLargerThanMaxPayload_data()
    {
        QTest::addColumn<QString>("maxPayload");  // the open packet's member; empty: none announced
        QTest::addColumn<QString>("argument");    // what goes between the quotes of {"t":"..."}
        QTest::addColumn<bool>("sent");
        // 42/messenger,["probe",{"t":""}] is 31 bytes.
        QTest::newRow("exactly the limit") << "40" << QString(9, 'a') << true;
        // 31 + 10 = 41 bytes against a limit of 40.
        QTest::newRow("one byte over") << "40" << QString(10, 'a') << false;
        // 31 + 5 × 2 = 41 bytes, although a count of characters would give 36 and let it through.
        QTest::newRow("two-byte characters counted as bytes") << "40" << QString(5, QChar(0xe9)) << false;
        // 31 + 2 × 4 = 39 bytes, which fits.
        QTest::newRow("four-byte characters counted as bytes") << "40" << QString::fromUtf8("😀😀") << true;
        // 31 + 999969 = 1000000, the limit used when the open packet names none; the next row is
        // one byte beyond it.
        QTest::newRow("none announced: one megabyte") << "" << QString(999969, 'a') << true;
        QTest::newRow("none announced: one byte over") << "" << QString(999970, 'a') << false;
    }
    void refusesFramesLargerThanMaxPayload()
    {
        QFETCH(QString, maxPayload);
        QFETCH(QString, argument);
        QFETCH(bool, sent);
        ScriptedServer scripted;
        auto client = makeClient(scripted.url(), authFor("t"));
        Recorder r;
        r.attach(*client);
        client->connectToServer();
        QVERIFY(scripted.waitForPeer());
        scripted.openWith("{\"sid\":\"e1\",\"pingInterval\":25000,\"pingTimeout\":20000"
                          + (maxPayload.isEmpty() ? QString() : ",\"maxPayload\":" + maxPayload) + "}");
        QTRY_COMPARE(r.connects, 1);
        const QByteArray json = "{\"t\":\"" + argument.toUtf8() + "\"}";
        // Both calls measure the same encoded frame, so the forecast and the actual emit must
        // agree in every row.
        QCOMPARE(client->fitsOnWire("probe", json), sent);
        QCOMPARE(client->emitEvent("probe", json), sent);
        // Only 25 bytes, so it fits in every row. Because it is sent after the probe, its arrival
        // settles whether the probe was written.
        client->emitEvent("after", "{}");
        QVERIFY(scripted.waitForReceived("42/messenger,[\"after\""));
        QCOMPARE(scripted.received.filter("42/messenger,[\"probe\"").size(), sent ? 1 : 0);
        QVERIFY(client->isConnected());
        QVERIFY(r.disconnects.isEmpty());
    }

    // Against the dev server: the refused frame never reaches it, the connection stays, and an
    // event sent after it is still answered.
    void oversizedFrameLeavesTheConnectionUp()
    {
        // Seeds a conversation with the demo user as its only participant and keeps its id, which
        // the messages below need to be accepted.
        const QString conversation =
            server_
                .request("POST", "/__test__/messenger/seed",
                         QJsonObject{
                             {"conversations", QJsonArray{QJsonObject{{"participantIds", QJsonArray{demo_.userId}}}}}})
                .json()
                .value("conversations")
                .toArray()
                .at(0)
                .toString();
        auto client = makeClient(server_.baseUrl(), authFor(demo_.accessToken));
        Recorder r;
        r.attach(*client, {"message_acked"});
        client->connectToServer();
        QTRY_COMPARE(r.connects, 1);
        QCOMPARE(client->handshake().maxPayload, 1000000);
        const auto message = [&](const QString& tempId, const QString& content) {
            return QJsonDocument(
                       QJsonObject{{"conversationId", conversation}, {"content", content}, {"clientTempId", tempId}})
                .toJson(QJsonDocument::Compact);
        };
        // The content alone takes up the full 1000000 bytes, so the JSON and the packet prefix
        // around it push the frame over the limit.
        QVERIFY(!client->emitEvent("message", message("temp_big", QString(1000000, 'x'))));
        QVERIFY(client->emitEvent("message", message("temp_small", "hello")));
        QTRY_COMPARE(r.events.size(), 1);
        // The single acknowledgement belongs to the small message, and the journal below holds no
        // trace of the large one.
        QCOMPARE(r.events.at(0).second.toObject().value("clientTempId").toString(), QStringLiteral("temp_small"));
        QCOMPARE(journalCount("message"), 1);
        QVERIFY(client->isConnected());
        QVERIFY(r.disconnects.isEmpty());
        // Still one connect: the connection was kept, not lost and quietly opened again.
        QCOMPARE(journalCount("connect"), 1);
    }

    // The server keeps one message per client id: a resend (after a lost ack, a reconnect or a
    // restart) is answered with the first ack and stores nothing.
    void serverDropsAResendWithTheSameClientId()
    {
        const QString conversation =
            server_
                .request("POST", "/__test__/messenger/seed",
                         QJsonObject{
                             {"conversations", QJsonArray{QJsonObject{{"participantIds", QJsonArray{demo_.userId}}}}}})
                .json()
                .value("conversations")
                .toArray()
                .at(0)
                .toString();
        // Built once, outside the loop, so that all four sends carry the same clientTempId.
        const QByteArray payload =
            QJsonDocument(
                QJsonObject{{"conversationId", conversation}, {"content", "once"}, {"clientTempId", "temp_once"}})
                .toJson(QJsonDocument::Compact);
        QStringList ackedIds;
        // Two sends on each of two connections cover both a repeat within a connection and one
        // after reconnecting.
        for (int connection = 0; connection < 2; ++connection) {
            auto client = makeClient(server_.baseUrl(), authFor(demo_.accessToken));
            Recorder r;
            r.attach(*client, {"message_acked"});
            client->connectToServer();
            QTRY_COMPARE(r.connects, 1);
            client->emitEvent("message", payload);
            client->emitEvent("message", payload);
            QTRY_COMPARE(r.events.size(), 2);
            for (const auto& event : std::as_const(r.events))
                ackedIds << event.second.toObject().value("messageId").toString();
            client->disconnectFromServer();
        }
        QCOMPARE(ackedIds.size(), 4);
        QVERIFY(!ackedIds.at(0).isEmpty());
        // All four acknowledgements name the message created by the first send.
        QCOMPARE(ackedIds.count(ackedIds.at(0)), 4);
        // Reads the conversation back over HTTP, since matching acknowledgements alone would not
        // show that only one message was stored.
        const auto page = server_.request("GET", "/messenger/conversations/" + conversation + "/messages", {},
                                          {{"Authorization", "Bearer " + demo_.accessToken.toUtf8()}});
        const QJsonArray stored = page.json().value("messages").toArray();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).toObject().value("id").toString(), ackedIds.at(0));
    }

    // Ping values of 2^31 ms or more once wrapped in the timer: no watchdog at all, or a "ping
    // timeout" at once. They are clamped: the connection stays, and a silent server is still
    // noticed in the end.
    void hugePingValuesKeepTheWatchdog_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("timeout");
        QTest::newRow("2^31 each") << "2147483648"
                                   << "2147483648";
        QTest::newRow("2^32 interval wraps to 0") << "4294967296"
                                                  << "1";
        QTest::newRow("2^53 each") << "9007199254740992"
                                   << "9007199254740992";
        // Each value fits below 2^31 = 2147483648, but together they make 4000000000, so this row
        // tests the addition.
        QTest::newRow("sum past 2^31") << "2000000000"
                                       << "2000000000";
    }
    void hugePingValuesKeepTheWatchdog()
    {
        QFETCH(QString, interval);
        QFETCH(QString, timeout);
        const QString handshake = "{\"sid\":\"e1\",\"pingInterval\":" + interval + ",\"pingTimeout\":" + timeout + "}";
        // The system clock shows that a real timer does not fire at once; the fake one shows that
        // the watchdog still fires, without waiting for it in real time.
        for (const bool systemClock : {true, false}) {
            ScriptedServer scripted;
            SocketIoClient::Options options;
            options.url = scripted.url();
            options.nsp = QStringLiteral("/messenger");
            options.authJson = authFor("t");
            // Keeps the client closed once the watchdog has fired, so no retry timer is left on
            // the shared clock.
            options.reconnection = false;
            // The cast gives both branches of the conditional the type Clock&.
            SocketIoClient client(options, systemClock ? Clock::system() : static_cast<Clock&>(clock_));
            Recorder r;
            r.attach(client);
            client.connectToServer();
            QVERIFY(scripted.waitForPeer());
            scripted.openWith(handshake);
            QTRY_COMPARE(r.connects, 1);
            QVERIFY(client.handshake().pingInterval <= EngineIoHandshake::kMaxPingMs);
            QVERIFY(client.handshake().pingTimeout <= EngineIoHandshake::kMaxPingMs);
            if (systemClock) {
                QTest::qWait(50);
                QVERIFY2(r.disconnects.isEmpty(), qPrintable(r.disconnects.join(',')));
                continue;
            }
            // Taken from the client's own handshake, because the clamped values count here and not
            // those sent. The time-out must come exactly at their sum.
            const qint64 wait = client.handshake().pingInterval + client.handshake().pingTimeout;
            clock_.advance(std::chrono::milliseconds(wait - 1));
            QVERIFY(r.disconnects.isEmpty());
            clock_.advance(std::chrono::milliseconds(1));
            QCOMPARE(r.disconnects, QStringList{"ping timeout"});
        }
    }

    // Any frame shows the server is alive: a flood of events with no ping for a long while is not
    // a "ping timeout"; silence afterwards still is.
    void floodWithSparsePingsKeepsTheConnection()
    {
        ScriptedServer scripted;
        auto client = makeClient(scripted.url(), authFor("t"));
        Recorder r;
        r.attach(*client, {"hello"});
        client->connectToServer();
        QVERIFY(scripted.waitForPeer());
        scripted.openWith("{\"sid\":\"e1\",\"pingInterval\":1000,\"pingTimeout\":500}");
        QTRY_COMPARE(r.connects, 1);
        int sent = 0;
        for (int round = 0; round < 20; ++round) {  // 8 s of virtual time, one ping half-way
            for (int i = 0; i < 50; ++i, ++sent)
                scripted.send("42/messenger,[\"hello\",{\"n\":" + QString::number(sent) + "}]");
            if (round == 10)
                scripted.send("2");
            // All events must have arrived before the clock moves; otherwise the silence would be
            // measured from an older frame.
            QTRY_COMPARE(r.events.size(), sent);
            // The limit here is 1000 + 500 = 1500 ms. If only pings counted, the fourth step, at
            // 1600 ms, would already end the connection.
            clock_.advance(std::chrono::milliseconds(400));
            QVERIFY2(r.disconnects.isEmpty(), qPrintable(QString::number(round)));
        }
        // The last round has already added 400 ms of silence: 400 + 1099 = 1499, one short of the
        // limit.
        clock_.advance(std::chrono::milliseconds(1099));
        QVERIFY(r.disconnects.isEmpty());
        clock_.advance(std::chrono::milliseconds(1));
        QCOMPARE(r.disconnects, QStringList{"ping timeout"});
    }

    // A ping before the open packet has no interval to go by (it once armed a 0 ms watchdog): it is
    // dropped unanswered and the connection opens as usual.
    void pingBeforeOpenIsIgnored()
    {
        ScriptedServer scripted;
        auto client = makeClient(scripted.url(), authFor("t"));
        Recorder r;
        r.attach(*client);
        client->connectToServer();
        QVERIFY(scripted.waitForPeer());
        scripted.send("2");
        scripted.send("2probe");
        QTest::qWait(50);
        // Enough to fire a watchdog armed with 0 ms, which would show up as a connect error below.
        clock_.advance(std::chrono::milliseconds(1));
        QVERIFY(r.connectErrors.isEmpty());
        // Neither "3" nor "3probe" was sent, and the namespace connect still waits for the open
        // packet.
        QVERIFY(scripted.received.isEmpty());
        scripted.openWith("{\"sid\":\"e1\",\"pingInterval\":25000,\"pingTimeout\":20000}");
        QTRY_COMPARE(r.connects, 1);
        // One second short of the 45 s limit, which shows that the watchdog runs on the values of
        // the open packet.
        clock_.advance(std::chrono::seconds(44));
        QVERIFY(r.disconnects.isEmpty());
        QVERIFY(r.connectErrors.isEmpty());
    }

    // An incoming message is held in memory whole: one larger than twice the server's maxPayload
    // (plus a margin) ends the transport instead, and the client connects again.
    void oversizedIncomingMessageEndsTheTransport()
    {
        ScriptedServer scripted;
        auto client = makeClient(scripted.url(), authFor("t"));
        Recorder r;
        r.attach(*client, {"hello"});
        client->connectToServer();
        QVERIFY(scripted.waitForPeer());
        scripted.openWith("{\"sid\":\"e1\",\"pingInterval\":25000,\"pingTimeout\":20000,\"maxPayload\":1000}");
        QTRY_COMPARE(r.connects, 1);
        // 2000 + 65536 = 67536 bytes; the two messages below lie on either side of it.
        QCOMPARE(client->maxIncomingMessageSize(), 2000 + SocketIoClient::kIncomingMessageMargin);
        // Far above the maxPayload of 1000 and still delivered: that limit binds what the client
        // sends, not what it receives.
        scripted.send("42/messenger,[\"hello\",{\"t\":\"" + QString(60000, 'a') + "\"}]");  // within
        QTRY_COMPARE(r.events.size(), 1);
        scripted.send("42/messenger,[\"hello\",{\"t\":\"" + QString(70000, 'a') + "\"}]");  // beyond
        QTRY_COMPARE(r.disconnects.size(), 1);
        QCOMPARE(r.events.size(), 1);
        // Cleared after the loss, so the wait below is met only by the connection the retry opens
        // 1000 ms later.
        scripted.peer = nullptr;
        clock_.advance(std::chrono::milliseconds(1000));
        QVERIFY(scripted.waitForPeer());
    }

    // A handler may throw the client away: nothing runs on it afterwards.
    void handlerMayDisposeTheClient()
    {
        auto owned = makeClient(server_.baseUrl(), authFor(demo_.accessToken));
        SocketIoClient* client = owned.get();
        int calls = 0;
        client->on("hello", [&](const QJsonValue&) {
            ++calls;
            client->dispose();
            // Released first, so that the unique_ptr does not delete the client directly while its
            // handler is still running; deleteLater leaves that to the event loop.
            owned.release()->deleteLater();
        });
        // Registered second, so it would run after the client was disposed. calls staying at 1
        // shows that the dispatch stopped in between.
        client->on("hello", [&](const QJsonValue&) { ++calls; });
        int connects = 0;
        client->onConnect([&] { ++connects; });
        client->connectToServer();
        QTRY_COMPARE(connects, 1);
        server_.emitEvent("hello", QJsonObject{}, demo_.userId);
        QTRY_COMPARE(calls, 1);
        QTRY_VERIFY(!owned);
        // dispose() says goodbye before it closes, and the closing socket no longer belongs to the
        // client, so the message gets out even though the client is deleted.
        QTRY_COMPARE(journalCount("disconnect"), 1);
    }
};

// Sets up a QCoreApplication without a GUI, which is enough for sockets and timers. The moc file
// has to be included here because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(SocketIoClientTest)
#include "socket_io_client_test.moc"
