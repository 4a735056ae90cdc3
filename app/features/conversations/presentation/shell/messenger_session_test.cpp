// One signed-in session of the messenger, end to end against the dev server over real sockets:
// the signed-in frame connects, a peer's message arrives and is notified, a dropped transport with
// a revoked token recovers and catches up, and texts written while the server cannot be reached
// survive a quit and go out once when it can.
#include "app/core/testing/dev_server.h"
#include "app/core/testing/wait.h"
#include "app/features/conversations/presentation/shell/incoming_call_sheet.h"
#include "app/features/conversations/presentation/shell/shell_messenger_link.h"
#include "app/features/messenger/testing/messenger_rig.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWidget>

#include <algorithm>

using namespace zorva;
using namespace zorva::testing;

namespace {

// A door in front of the dev server. Open, it passes every connection through; closed, its port
// refuses connections and the ones passing are cut, as when the server cannot be reached.
class Gate : public QObject {
public:
    explicit Gate(quint16 target) : target_(target)
    {
        connect(&listener_, &QTcpServer::newConnection, this, &Gate::pass);
        listener_.listen(QHostAddress::LocalHost);
        port_ = listener_.serverPort();
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    void close()
    {
        listener_.close();
        for (const QPointer<QTcpSocket>& s : std::as_const(passing_))
            if (s)
                s->abort();
        passing_.clear();
    }

    bool open() { return listener_.listen(QHostAddress::LocalHost, port_); }

private:
    void pass()
    {
        while (QTcpSocket* in = listener_.nextPendingConnection()) {
            auto* out = new QTcpSocket(in);
            auto forward = [in, out] {
                if (out->state() == QAbstractSocket::ConnectedState)
                    out->write(in->readAll());
            };
            connect(in, &QTcpSocket::readyRead, out, forward);
            connect(out, &QTcpSocket::connected, out, forward);
            connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
            connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
            connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
            connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
            out->connectToHost(QHostAddress::LocalHost, target_);
            passing_ << in << out;
        }
    }

    quint16 target_;
    quint16 port_ = 0;
    QTcpServer listener_;
    QList<QPointer<QTcpSocket>> passing_;
};

}  // namespace

class MessengerSessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QTemporaryDir peerDir_;
    DevServer server_;
    FakeClock clock_;

    // The signed-in window: the messenger over boxes in `boxes`, its link on a frame.
    struct Client {
        std::unique_ptr<MessengerRig> rig;
        std::unique_ptr<QWidget> frame;
        QStringList pushed;
    };

    std::unique_ptr<Client> start(BoxStore& boxes, const QString& baseUrl, const QMap<QString, QString>& keychain)
    {
        auto c = std::make_unique<Client>();
        c->rig = std::make_unique<MessengerRig>(baseUrl, clock_, boxes, MessengerRig::TokenHome::SecureStore);
        c->rig->secureStore.entries = keychain;
        c->frame = std::make_unique<QWidget>();
        c->frame->resize(900, 640);
        Client* raw = c.get();
        new ShellMessengerLink(c->frame.get(),
                               {*c->rig->bloc, *c->rig->invites, c->rig->source, c->rig->secure,
                                [raw](const QString& l) { raw->pushed << l; }});
        return c;
    }

    QList<QJsonObject> socketEntries(const QString& event)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& e : server_.journal({}, QStringLiteral("socket")))
            if (e.toObject().value("event").toString() == event)
                out << e.toObject();
        return out;
    }

    QStringList sent(const QString& event, const char* key)
    {
        QStringList out;
        for (const QJsonObject& e : socketEntries(event))
            out << e.value("data").toObject().value(QLatin1String(key)).toString();
        return out;
    }

    // Retries come after 1 s, 2 s, 4 s... each moved by up to half of itself; advancing by the
    // longest possible delay always reaches the next attempt.
    bool advanceUntil(const std::function<bool()>& done)
    {
        for (int step = 0; step < 8 && !done(); ++step) {
            clock_.advance(std::chrono::milliseconds(1500 << step));
            (void)QTest::qWaitFor(done, 500);
        }
        return done();
    }

    static void write(MessengerRig& r, const QString& conversationId, const QString& text)
    {
        SendMessage send;
        send.conversationId = conversationId;
        send.content = text;
        r.bloc->add(send);
    }

    static QStringList contents(const std::vector<MessageEntity>& list)
    {
        QStringList out;
        for (const MessageEntity& m : list)
            out << m.content;
        return out;
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void aSignedInUserStaysConnectedCaughtUpAndLosesNothing()
    {
        Gate gate(quint16(server_.baseUrl().port()));
        BoxStore boxes(dir_.path());
        MessengerCacheService::init(boxes);
        const DevServer::Tokens demo = server_.demo();
        const DevServer::Tokens olga = server_.mintTokens({}, QJsonObject{{"username", "olga"}, {"firstName", "Olga"}});
        const QJsonObject direct{{"participantIds", QJsonArray{demo.userId, olga.userId}}};
        const QJsonObject seeded =
            server_.request("POST", "/__test__/messenger/seed", {{"conversations", QJsonArray{direct, direct}}}).json();
        const QString c1 = seeded.value("conversations")[0].toString();
        const QString c2 = seeded.value("conversations")[1].toString();
        const QJsonObject history{{"conversationId", c1}, {"senderId", olga.userId}, {"content", "hi"}};
        server_.request("POST", "/__test__/messenger/seed", {{"messages", QJsonArray{history}}});

        // Sign in as the login screen does, keeping what it answers in the credential store.
        auto client = start(boxes, gate.baseUrl(), {});
        const Outcome<QJsonObject> login = run(client->rig->dio->post<QJsonObject>(
            "/auth/login", QJsonObject{{"email", "demo@zorva.local"}, {"password", "demo-password"}}));
        QVERIFY(login.value);
        const QString access = login.value->value("accessToken").toString();
        client->rig->secureStore.entries.insert("access_token", access);
        client->rig->secureStore.entries.insert("refresh_token", login.value->value("refreshToken").toString());
        client->rig->secureStore.entries.insert("user_id", demo.userId);

        // The frame's first frame connects: one "/messenger" connection carrying exactly the token.
        client->frame->show();
        MessengerRig& rig = *client->rig;
        QTRY_VERIFY(rig.repo.isSocketConnected() && rig.bloc->state().isConnected);
        QTest::qWait(50);
        QCOMPARE(socketEntries("connect").size(), 1);
        QCOMPARE(socketEntries("connect").first().value("auth").toObject(), (QJsonObject{{"token", access}}));
        rig.bloc->add(OpenConversation{c1, std::nullopt});
        rig.bloc->add(OpenConversation{c2, std::nullopt});
        QTRY_COMPARE(sent("join", "conversationId"), (QStringList{c1, c2}));

        // A peer writes; the window has no focus, so the message is notified.
        BoxStore peerBoxes(peerDir_.path());
        MessengerCacheService::init(peerBoxes);
        MessengerRig peer(server_.baseUrl().toString(), clock_, peerBoxes);
        peer.signIn(olga.accessToken, olga.refreshToken);
        peer.bloc->add(ConnectMessenger{olga.userId});
        QTRY_VERIFY(peer.repo.isSocketConnected());
        write(peer, c1, "are you there?");
        QTRY_VERIFY(contents(rig.bloc->messages(c1)).contains("are you there?"));
        QCOMPARE(rig.desktop.payloads, QStringList{"chat:" + c1});

        // The transport drops and the access token is revoked meanwhile; two texts are written
        // while the socket is down.
        server_.clearJournal();
        server_.revokeToken(access);
        server_.request("POST", "/__test__/sockets/kill", QJsonObject{{"userId", demo.userId}});
        QTRY_VERIFY(!rig.repo.isSocketConnected());
        write(rig, c1, "one");
        write(rig, c1, "two");
        QStringList pendingIds;
        for (const QJsonObject& r : rig.pending.getAll())
            pendingIds << r.value("id").toString();
        QCOMPARE(pendingIds.size(), 2);  // read back in temp-id order
        QVERIFY(advanceUntil([&] { return rig.repo.isSocketConnected(); }));
        // Back with a refreshed token, in the first-joined order, the unsent texts in temp-id
        // order, and caught up.
        QTRY_COMPARE(sent("message", "clientTempId"), pendingIds);
        QTRY_COMPARE(sent("join", "conversationId"), (QStringList{c1, c2}));
        QCOMPARE(socketEntries("connect").size(), 1);
        QCOMPARE(socketEntries("connect_refused").size(), 1);
        QVERIFY(socketEntries("connect").first().value("auth").toObject().value("token").toString() != access);
        QTRY_VERIFY(!server_.journal("/messenger/sync").isEmpty());
        QTRY_VERIFY(rig.pending.getAll().isEmpty());
        // The session's own repair finds the socket back and adds nothing.
        clock_.advance(RealtimeSession::kReconnectDelay);
        QTest::qWait(100);
        QCOMPARE(socketEntries("connect").size(), 1);

        // The server cannot be reached: two texts written now survive a quit and a new start.
        gate.close();
        QTRY_VERIFY(!rig.repo.isSocketConnected());
        write(rig, c1, "three");
        write(rig, c1, "four");
        pendingIds.clear();
        for (const QJsonObject& r : rig.pending.getAll())
            pendingIds << r.value("id").toString();
        QCOMPARE(pendingIds.size(), 2);
        const QMap<QString, QString> keychain = rig.secureStore.entries;
        client.reset();
        boxes.closeAll();
        server_.clearJournal();

        BoxStore reopened(dir_.path());
        MessengerCacheService::init(reopened);
        client = start(reopened, gate.baseUrl(), keychain);
        MessengerRig& again = *client->rig;
        again.bloc->add(OpenConversation{c1, std::nullopt});
        QTRY_VERIFY(contents(again.bloc->messages(c1)).contains("four"));
        QStringList unconfirmed;
        for (const MessageEntity& m : again.bloc->messages(c1))
            if (m.id.startsWith("temp_"))
                unconfirmed << m.id;
        std::sort(unconfirmed.begin(), unconfirmed.end());
        QCOMPARE(unconfirmed, pendingIds);

        client->frame->show();
        for (int step = 0; step < 3; ++step) {
            clock_.advance(std::chrono::milliseconds(1500 << step));
            QTest::qWait(100);
        }
        QVERIFY(!again.repo.isSocketConnected());
        QVERIFY(gate.open());
        QVERIFY(advanceUntil([&] { return again.repo.isSocketConnected(); }));
        QTRY_COMPARE(sent("message", "clientTempId"), pendingIds);
        QTRY_VERIFY(again.pending.getAll().isEmpty());
        QTest::qWait(100);
        QCOMPARE(sent("message", "clientTempId"), pendingIds);
        const QStringList shown = contents(again.bloc->messages(c1));
        QCOMPARE(shown.count("three"), 1);
        QCOMPARE(shown.count("four"), 1);
    }

    // Twenty calls in a row from a peer over the real socket: each invitation offers the callee's
    // sheet within two seconds, whatever became of the one before (declined, answered, or hung up
    // by the caller before an answer).
    void everyCallRings()
    {
        QTemporaryDir calleeDir;
        QTemporaryDir callerDir;
        BoxStore boxes(calleeDir.path());
        MessengerCacheService::init(boxes);
        const DevServer::Tokens demo = server_.demo();
        const DevServer::Tokens vera = server_.mintTokens({}, QJsonObject{{"username", "vera"}, {"firstName", "Vera"}});
        const QJsonObject direct{{"participantIds", QJsonArray{demo.userId, vera.userId}}};
        const QString conversation =
            server_.request("POST", "/__test__/messenger/seed", {{"conversations", QJsonArray{direct}}})
                .json()
                .value("conversations")[0]
                .toString();
        auto client =
            start(boxes, server_.baseUrl().toString(),
                  {{"access_token", demo.accessToken}, {"refresh_token", demo.refreshToken}, {"user_id", demo.userId}});
        auto* link = client->frame->findChild<ShellMessengerLink*>();
        QVERIFY(link);
        client->frame->show();
        QTRY_VERIFY(client->rig->repo.isSocketConnected() && client->rig->bloc->state().isConnected);

        BoxStore callerBoxes(callerDir.path());
        MessengerCacheService::init(callerBoxes);
        MessengerRig caller(server_.baseUrl().toString(), clock_, callerBoxes);
        caller.signIn(vera.accessToken, vera.refreshToken);
        caller.bloc->add(ConnectMessenger{vera.userId});
        QTRY_VERIFY(caller.repo.isSocketConnected());

        QStringList rang;
        for (int call = 0; call < 20; ++call) {
            const QString room = QStringLiteral("room-ring-%1").arg(call);
            QElapsedTimer timer;
            timer.start();
            caller.source.sendCallInvite(conversation, room);
            const bool shown = QTest::qWaitFor([&] { return link->openSheets().size() == 1; }, 2000);
            rang << (shown ? QString::number(timer.elapsed()) : QStringLiteral("never"));
            QVERIFY2(shown, qPrintable(rang.join(' ')));
            IncomingCallSheet* sheet = link->openSheets().front();
            if (call % 3 == 0)
                QTest::mouseClick(sheet->declineButton(), Qt::LeftButton);
            else if (call % 3 == 1)
                QTest::mouseClick(sheet->acceptButton(), Qt::LeftButton);
            else
                caller.source.sendCallEnded(conversation, room);
            QTRY_VERIFY(link->openSheets().empty());
        }
        qInfo().noquote() << "rang after (ms):" << rang.join(' ');
        QCOMPARE(client->pushed.size(), 7);
    }
};

QTEST_MAIN(MessengerSessionTest)
#include "messenger_session_test.moc"
