// The message road end to end through the messenger driver, against the dev server: what leaves
// the socket, what the state shows and what the pending box keeps.
#include "app/core/testing/dev_server.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace zorva::testing;

class MessengerDriverTest : public QObject {
    Q_OBJECT

    DevServer server_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> driver_;
    DevServer::Tokens me_;
    QString conversation_;

    // Sends one command to a driver and answers its line for it.
    static QJsonObject command(QProcess& driver, const QJsonObject& c)
    {
        driver.write(QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n');
        QElapsedTimer timer;
        timer.start();
        while (!driver.canReadLine() && driver.state() == QProcess::Running && timer.elapsed() < 30000)
            driver.waitForReadyRead(100);
        return QJsonDocument::fromJson(driver.readLine()).object();
    }
    QJsonObject command(const QJsonObject& c) { return command(*driver_, c); }

    bool until(const QString& what) { return command({{"cmd", "until"}, {"what", what}}).value("ok").toBool(); }
    static bool until(QProcess& driver, const QString& what)
    {
        return command(driver, {{"cmd", "until"}, {"what", what}}).value("ok").toBool();
    }

    QJsonObject dump() { return command({{"cmd", "dump"}}); }

    // Waits for what the server holds while `driver` keeps running. The driver's event loop runs
    // only inside a command: a frame it queued in the pass that ended its last command is still in
    // its socket's buffer, and it leaves the process only in a later command.
    static void untilOnServer(QProcess& driver, const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 20000)
            command(driver, {{"cmd", "wait"}, {"ms", 50}});
    }

    // A driver over the boxes of `name` (the same name finds the same boxes again).
    std::unique_ptr<QProcess> startDriver(const QString& name)
    {
        auto driver = std::make_unique<QProcess>();
        driver->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver->start(QStringLiteral(ZORVA_MESSENGER_DRIVER),
                      QStringList{"--base-url", server_.baseUrl().toString(), "--data-dir", dir_.filePath(name)});
        return driver->waitForStarted() ? std::move(driver) : nullptr;
    }

    static void quit(QProcess& driver)
    {
        if (driver.state() != QProcess::Running)
            return;
        command(driver, {{"cmd", "quit"}});
        QVERIFY(driver.waitForFinished(10000));
    }

    // The socket events of one kind the server received from the demo user.
    int received(const QString& event)
    {
        int n = 0;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket")))
            n += entry.toObject().value("event").toString() == event
                && entry.toObject().value("userId").toString() == me_.userId;
        return n;
    }

    // The actions of the demo user the server applied.
    int applied(const QString& event)
    {
        int n = 0;
        const auto answer = server_.request("GET", "/__test__/messenger/actions?userId=" + me_.userId);
        for (const QJsonValue& a : answer.json().value("actions").toArray())
            n += a.toObject().value("event").toString() == event && a.toObject().value("applied").toBool();
        return n;
    }

    // Breaks the connection under the driver's socket without any goodbye.
    void killConnection()
    {
        QCOMPARE(server_.request("POST", "/__test__/sockets/kill", {{"userId", me_.userId}}).status, 200);
        QVERIFY(until("disconnected"));
    }

    QString dataName() const
    {
        return QString::fromLatin1(QTest::currentTestFunction()) + "-"
            + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    }

    QList<QJsonObject> sentFrames()
    {
        QList<QJsonObject> out;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket")))
            if (entry.toObject().value("event").toString() == "message")
                out << entry.toObject();
        return out;
    }

    // A message of the user's own in the test's conversation, stored on the server; its id.
    QString seedOwnMessage()
    {
        const QJsonObject seed{
            {"messages",
             QJsonArray{
                 QJsonObject{{"conversationId", conversation_}, {"senderId", me_.userId}, {"content", "mine"}}}}};
        return server_.request("POST", "/__test__/messenger/seed", seed).json().value("messages")[0].toString();
    }

    // The driver dies as a crash would and a new one starts over the same boxes.
    bool killAndRestartDriver()
    {
        driver_->kill();
        if (!driver_->waitForFinished(10000))
            return false;
        driver_ = startDriver(dataName());
        return driver_ != nullptr;
    }

    QStringList contents(const QJsonObject& state)
    {
        QStringList out;
        for (const QJsonValue& m : state.value("messages").toObject().value(conversation_).toArray())
            out << m.toObject().value("content").toString();
        return out;
    }

    // What a driver shows of the test's conversation once it is `expected`, or after about ten
    // seconds. "idle" is the holder's one loading flag, which any load clears: the list load that
    // connecting started may clear it before an opened page is in, or before the open has begun
    // loading. So the page itself is waited for, inside the driver, whose event loop runs only
    // while a command waits.
    QStringList shownOnceLoaded(QProcess& driver, const QStringList& expected)
    {
        QStringList shown = contents(command(driver, {{"cmd", "dump"}}));
        for (int i = 0; i < 100 && shown != expected; ++i) {
            command(driver, {{"cmd", "wait"}, {"ms", 100}});
            shown = contents(command(driver, {{"cmd", "dump"}}));
        }
        return shown;
    }

    int serverCopies(const QString& content)
    {
        const auto page =
            server_.request("GET", "/messenger/conversations/" + conversation_ + "/messages", {},
                            {{"Authorization", "Bearer " + me_.accessToken.toUtf8()}, {"X-Device-Id", "d"}});
        int n = 0;
        for (const QJsonValue& m : page.json().value("messages").toArray())
            n += m.toObject().value("content").toString() == content;
        return n;
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        me_ = server_.demo();
        const QJsonObject seed{
            {"conversations", QJsonArray{QJsonObject{{"participantIds", QJsonArray{me_.userId, "u-other"}}}}}};
        conversation_ =
            server_.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();
        driver_ = startDriver(dataName());
        QVERIFY(driver_);
        server_.clearJournal();
    }

    void cleanup()
    {
        if (driver_->state() == QProcess::Running) {
            command({{"cmd", "quit"}});
            QVERIFY(driver_->waitForFinished(10000));
            QCOMPARE(driver_->exitCode(), 0);
        }
        driver_.reset();
    }

    void sentOnlineShowsOneCopyAndKeepsNothingPending()
    {
        command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("connected"));
        command({{"cmd", "send"}, {"conversationId", conversation_}, {"content", "hi"}});
        QVERIFY(until("noPending"));
        const QJsonObject state = dump();
        QCOMPARE(contents(state), QStringList{"hi"});
        const QJsonObject shown = state.value("messages").toObject().value(conversation_).toArray()[0].toObject();
        QVERIFY(!shown.value("id").toString().startsWith("temp_"));
        QVERIFY(state.value("boxes").toObject().value("pending_messages").toObject().isEmpty());
        QVERIFY(state.value("state").toObject().value("inFlightTempIds").toArray().isEmpty());
        // The cache holds the server's copy only.
        const QJsonArray cached =
            state.value("boxes").toObject().value("messenger_messages").toObject().value(conversation_).toArray();
        QCOMPARE(cached.size(), 1);
        QCOMPARE(cached[0].toObject().value("id"), shown.value("id"));

        const QList<QJsonObject> frames = sentFrames();
        QCOMPARE(frames.size(), 1);
        QStringList keys;
        for (const QJsonValue& k : frames[0].value("keys").toArray())
            keys << k.toString();
        QCOMPARE(keys, (QStringList{"conversationId", "content", "clientTempId"}));
        QVERIFY(QRegularExpression("^temp_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(frames[0].value("data").toObject().value("clientTempId").toString())
                    .hasMatch());
    }

    // Written while offline (also before the first connection ever), each message arrives exactly
    // once after connecting, even when the server withholds the acknowledgements.
    void writtenOfflineArrivesOnceAfterConnecting_data()
    {
        QTest::addColumn<bool>("connectedBefore");
        QTest::addColumn<int>("withheldAcks");
        QTest::newRow("before the first connection") << false << 0;
        QTest::newRow("after a disconnection, acknowledgements withheld") << true << 2;
    }

    void writtenOfflineArrivesOnceAfterConnecting()
    {
        QFETCH(bool, connectedBefore);
        QFETCH(int, withheldAcks);
        if (connectedBefore) {
            command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
            QVERIFY(until("connected"));
            command({{"cmd", "disconnect"}});
            QVERIFY(until("disconnected"));
        }
        command({{"cmd", "send"}, {"conversationId", conversation_}, {"content", "same"}});
        command({{"cmd", "send"}, {"conversationId", conversation_}, {"content", "same"}});
        QCOMPARE(dump().value("boxes").toObject().value("pending_messages").toObject().size(), 2);
        QCOMPARE(
            server_.request("POST", "/__test__/messenger/road", {{"userId", me_.userId}, {"withholdAck", withheldAcks}})
                .status,
            200);

        command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("connected"));
        QVERIFY(until("noPending"));
        command({{"cmd", "wait"}, {"ms", 200}});
        const QJsonObject state = dump();
        QCOMPARE(contents(state), (QStringList{"same", "same"}));
        for (const QJsonValue& m : state.value("messages").toObject().value(conversation_).toArray())
            QVERIFY(!m.toObject().value("id").toString().startsWith("temp_"));
        QCOMPARE(serverCopies("same"), 2);
        QCOMPARE(sentFrames().size(), 2);
    }

    // Every action that changes what the server keeps, made while the connection is down but the
    // state still says connected, reaches the server exactly once: after the socket is rebuilt,
    // and after the process holding the queue is killed and started again.
    void actionMadeWhileTheConnectionIsDownReachesTheServerOnce_data()
    {
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("restart");
        const QList<QPair<QString, QString>> kinds{{"delete", "delete_message"},
                                                   {"edit", "edit_message"},
                                                   {"react", "react_message"},
                                                   {"markRead", "mark_read"},
                                                   {"callEnded", "call_ended"}};
        for (const auto& [cmd, event] : kinds) {
            QTest::addRow("%s, socket rebuilt", qPrintable(event)) << cmd << event << false;
            QTest::addRow("%s, killed and restarted", qPrintable(event)) << cmd << event << true;
        }
    }

    void actionMadeWhileTheConnectionIsDownReachesTheServerOnce()
    {
        QFETCH(QString, cmd);
        QFETCH(QString, event);
        QFETCH(bool, restart);
        const QString messageId = seedOwnMessage();
        QVERIFY(!messageId.isEmpty());
        command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("connected"));
        killConnection();
        QVERIFY(dump().value("state").toObject().value("isConnected").toBool());

        command({{"cmd", cmd},
                 {"conversationId", conversation_},
                 {"messageId", messageId},
                 {"content", "changed"},
                 {"emoji", "👍"},
                 {"roomName", "room-1"}});
        QCOMPARE(dump().value("boxes").toObject().value("pending_actions").toObject().size(), 1);
        if (restart) {
            QVERIFY(killAndRestartDriver());
        }
        // The shell's repair: a new socket with the current token.
        command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("connected"));
        QVERIFY(until("noActions"));
        command({{"cmd", "wait"}, {"ms", 300}});
        QCOMPARE(received(event), 1);
        QCOMPARE(applied(event), 1);
        QVERIFY(dump().value("boxes").toObject().value("pending_actions").toObject().isEmpty());
    }

    // What the user did stays on screen while it waits for the server: a page loaded meanwhile
    // (the chat opened again, or after a restart) shows a queued delete, edit or reaction, and an
    // edit or a reaction shows pending. Once connected, the server applies each once.
    void queuedChangesStayOnScreenUntilTheServerAnswers_data()
    {
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("restart");
        QTest::newRow("delete, chat opened again") << "delete"
                                                   << "delete_message" << false;
        QTest::newRow("delete, killed and restarted") << "delete"
                                                      << "delete_message" << true;
        QTest::newRow("edit, chat opened again") << "edit"
                                                 << "edit_message" << false;
        QTest::newRow("edit, killed and restarted") << "edit"
                                                    << "edit_message" << true;
        QTest::newRow("react, chat opened again") << "react"
                                                  << "react_message" << false;
    }

    void queuedChangesStayOnScreenUntilTheServerAnswers()
    {
        QFETCH(QString, cmd);
        QFETCH(QString, event);
        QFETCH(bool, restart);
        const QString messageId = seedOwnMessage();
        command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("connected"));
        command({{"cmd", "open"}, {"conversationId", conversation_}});
        QCOMPARE(shownOnceLoaded(*driver_, QStringList{"mine"}), QStringList{"mine"});
        killConnection();
        command({{"cmd", cmd},
                 {"conversationId", conversation_},
                 {"messageId", messageId},
                 {"content", "changed"},
                 {"emoji", "👍"}});
        if (restart) {
            QVERIFY(killAndRestartDriver());
            command({{"cmd", "signIn"}, {"token", me_.accessToken}});
        }
        // The client connects again by itself about a second after the connection broke: on a
        // slow machine that may come before a check, and then the server has the change and
        // nothing awaits it; what is shown is the same either way.
        const auto check = [&](const QJsonObject& state) {
            const QJsonArray shown = state.value("messages").toObject().value(conversation_).toArray();
            const QJsonArray awaiting = state.value("state").toObject().value("awaitingMessageIds").toArray();
            const bool answered = state.value("boxes").toObject().value("pending_actions").toObject().isEmpty();
            if (cmd == "delete") {
                QVERIFY(shown.isEmpty());
                QVERIFY(awaiting.isEmpty());
                return;
            }
            QCOMPARE(shown.size(), 1);
            QCOMPARE(awaiting, answered ? QJsonArray{} : QJsonArray{messageId});
            const QJsonObject m = shown[0].toObject();
            if (cmd == "edit") {
                QCOMPARE(m.value("content").toString(), QStringLiteral("changed"));
                QVERIFY(m.value("isEdited").toBool());
            } else {
                QCOMPARE(m.value("reactions").toArray(),
                         (QJsonArray{QJsonObject{{"emoji", "👍"}, {"userId", me_.userId}}}));
            }
        };
        if (!restart) {
            check(dump());
            if (QTest::currentTestFailed())
                return;
        }
        // The server's page still has the message as it was: what the user did wins.
        command({{"cmd", "open"}, {"conversationId", conversation_}});
        QVERIFY(until("idle"));
        command({{"cmd", "wait"}, {"ms", 200}});
        check(dump());
        if (QTest::currentTestFailed())
            return;

        // While the chat was opened again the client may have connected by itself and sent the
        // change; connecting it again then would rebuild that socket and send the change a second
        // time before the first answer is read.
        const bool reconnected =
            command({{"cmd", "until"}, {"what", "connected"}, {"timeoutMs", 0}}).value("ok").toBool();
        if (!reconnected)
            command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("connected"));
        QVERIFY(until("noActions"));
        command({{"cmd", "wait"}, {"ms", 300}});
        QCOMPARE(received(event), 1);
        QCOMPARE(applied(event), 1);
        const QJsonObject state = dump();
        QVERIFY(state.value("state").toObject().value("awaitingMessageIds").toArray().isEmpty());
        QCOMPARE(serverCopies("mine"), cmd == "edit" || cmd == "delete" ? 0 : 1);
        QCOMPARE(contents(state), cmd == "delete" ? QStringList{} : QStringList{cmd == "edit" ? "changed" : "mine"});
    }

    void editOfAMessageWhoseDeleteIsQueuedIsDropped()
    {
        const QString messageId = seedOwnMessage();
        command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("connected"));
        killConnection();
        command({{"cmd", "react"}, {"conversationId", conversation_}, {"messageId", messageId}, {"emoji", "x"}});
        command({{"cmd", "delete"}, {"conversationId", conversation_}, {"messageId", messageId}});
        command({{"cmd", "edit"}, {"conversationId", conversation_}, {"messageId", messageId}, {"content", "late"}});
        QCOMPARE(dump().value("boxes").toObject().value("pending_actions").toObject().size(), 1);
        command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("noActions"));
        command({{"cmd", "wait"}, {"ms", 200}});
        QCOMPARE(received("delete_message"), 1);
        QCOMPARE(received("edit_message") + received("react_message"), 0);
    }

    void deleteOfAnUnsentMessageCancelsItsSend()
    {
        command({{"cmd", "send"}, {"conversationId", conversation_}, {"content", "oops"}});
        const QJsonObject pending = dump().value("boxes").toObject().value("pending_messages").toObject();
        QCOMPARE(pending.size(), 1);
        command({{"cmd", "delete"}, {"conversationId", conversation_}, {"messageId", pending.keys().first()}});
        QVERIFY(contents(dump()).isEmpty());
        command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("connected"));
        command({{"cmd", "wait"}, {"ms", 200}});
        QCOMPARE(sentFrames().size(), 0);
        QCOMPARE(received("delete_message"), 0);
        QCOMPARE(serverCopies("oops"), 0);
    }

    // The server's copy reaches the list through a page before its acknowledgement or echo: the
    // pending record is settled by its id and the message shown once, also when it was written
    // before the first connection (its sender still "me").
    void serverCopyInThePageSettlesThePendingRecord_data()
    {
        QTest::addColumn<bool>("beforeFirstConnect");
        QTest::newRow("sent while connected") << false;
        QTest::newRow("written before the first connection") << true;
    }

    void serverCopyInThePageSettlesThePendingRecord()
    {
        QFETCH(bool, beforeFirstConnect);
        QCOMPARE(server_
                     .request("POST", "/__test__/messenger/road",
                              {{"userId", me_.userId}, {"withholdAck", 1}, {"withholdEcho", 1}})
                     .status,
                 200);
        if (beforeFirstConnect)
            command({{"cmd", "send"}, {"conversationId", conversation_}, {"content", "once"}});
        command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("connected"));
        if (!beforeFirstConnect)
            command({{"cmd", "send"}, {"conversationId", conversation_}, {"content", "once"}});
        untilOnServer(*driver_, [&] { return serverCopies("once") == 1; });
        QCOMPARE(serverCopies("once"), 1);
        command({{"cmd", "open"}, {"conversationId", conversation_}});
        QVERIFY(until("idle"));
        QVERIFY(until("noPending"));
        const QJsonObject state = dump();
        QCOMPARE(contents(state), QStringList{"once"});
        QVERIFY(!state.value("messages")
                     .toObject()
                     .value(conversation_)
                     .toArray()[0]
                     .toObject()
                     .value("id")
                     .toString()
                     .startsWith("temp_"));
        // Nothing left to send again on the next connection.
        command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("connected"));
        command({{"cmd", "wait"}, {"ms", 200}});
        QCOMPARE(sentFrames().size(), 1);
    }

    // Two devices of one account send the same text: each settles its own copy by its own id, the
    // other device's echo settles nothing, and nothing is sent twice.
    void sameTextFromTwoDevicesSettlesEachByItsOwnId()
    {
        std::unique_ptr<QProcess> other = startDriver(dataName() + "-other");
        QVERIFY(other);
        for (QProcess* d : {driver_.get(), other.get()}) {
            command(*d, {{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
            QVERIFY(until(*d, "connected"));
            command(*d, {{"cmd", "open"}, {"conversationId", conversation_}});
            QVERIFY(until(*d, "idle"));
        }
        // This device's copy is stored but neither acknowledged nor echoed: only the other
        // device's copy of the same text comes back to it.
        QCOMPARE(server_
                     .request("POST", "/__test__/messenger/road",
                              {{"userId", me_.userId}, {"withholdAck", 1}, {"withholdEcho", 1}})
                     .status,
                 200);
        command({{"cmd", "send"}, {"conversationId", conversation_}, {"content", "ok"}});
        untilOnServer(*driver_, [&] { return serverCopies("ok") == 1; });
        QCOMPARE(serverCopies("ok"), 1);
        command(*other, {{"cmd", "send"}, {"conversationId", conversation_}, {"content", "ok"}});
        QVERIFY(until(*other, "noPending"));
        command({{"cmd", "wait"}, {"ms", 300}});
        // The other device's echo did not settle this device's unsent copy.
        QCOMPARE(dump().value("boxes").toObject().value("pending_messages").toObject().size(), 1);
        // Its own copy settles it, from the page.
        command({{"cmd", "open"}, {"conversationId", conversation_}});
        QVERIFY(until("noPending"));
        for (QProcess* d : {driver_.get(), other.get()}) {
            command(*d, {{"cmd", "open"}, {"conversationId", conversation_}});
            QVERIFY(until(*d, "idle"));
            QCOMPARE(shownOnceLoaded(*d, QStringList{"ok", "ok"}), (QStringList{"ok", "ok"}));
            const QJsonObject state = command(*d, {{"cmd", "dump"}});
            QVERIFY(state.value("boxes").toObject().value("pending_messages").toObject().isEmpty());
        }
        QCOMPARE(serverCopies("ok"), 2);
        QCOMPARE(sentFrames().size(), 2);
        quit(*other);
    }

    void badCommandsAreRefusedPolitely()
    {
        QCOMPARE(command({{"cmd", "send"}, {"content", "no conversation"}}).value("error").toString(),
                 QStringLiteral("\"conversationId\" is required"));
        QCOMPARE(command({{"cmd", "fly"}}).value("error").toString(), QStringLiteral("unknown command"));
        QVERIFY(dump().value("messages").toObject().isEmpty());
    }
};

QTEST_GUILESS_MAIN(MessengerDriverTest)
#include "messenger_driver_test.moc"
