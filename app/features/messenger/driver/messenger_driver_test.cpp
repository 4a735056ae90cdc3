// The message road end to end through the messenger driver, against the dev server: what leaves
// the socket, what the state shows and what the pending box keeps.
#include "app/core/testing/dev_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva::testing;

// One server runs for the whole class, while each test or data row gets its own driver process.
// The two talk in lines: a JSON object goes to the driver's input and one JSON line comes back. A
// test checks the outcome from three sides: the driver's dumped state and boxes, the server's
// journal of socket frames, and the messages the server returns over REST.
class MessengerDriverTest : public QObject {
    Q_OBJECT

    DevServer server_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> driver_;
    DevServer::Tokens me_;
    QString conversation_;

    // Sends one command and answers the driver's line for it.
    QJsonObject command(const QJsonObject& c)
    {
        // The newline ends the command; compact JSON contains none of its own.
        driver_->write(QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n');
        QElapsedTimer timer;
        timer.start();
        // Waits in slices of 100 ms, because the test runs no event loop that would fetch the
        // output. It gives up when the process ends or after 30 seconds; with nothing to read the
        // answer is an empty object, which until turns into false.
        while (!driver_->canReadLine() && driver_->state() == QProcess::Running && timer.elapsed() < 30000)
            driver_->waitForReadyRead(100);
        return QJsonDocument::fromJson(driver_->readLine()).object();
    }

    bool until(const QString& what) { return command({{"cmd", "until"}, {"what", what}}).value("ok").toBool(); }

    QJsonObject dump() { return command({{"cmd", "dump"}}); }

    QList<QJsonObject> sentFrames()
    {
        QList<QJsonObject> out;
        for (const QJsonValue& entry : server_.journal({}, QStringLiteral("socket")))
            if (entry.toObject().value("event").toString() == "message")
                out << entry.toObject();
        return out;
    }

    QStringList contents(const QJsonObject& state)
    {
        QStringList out;
        for (const QJsonValue& m : state.value("messages").toObject().value(conversation_).toArray())
            out << m.toObject().value("content").toString();
        return out;
    }

    // Asks the server over REST, so the count doesn't rest on what the driver believes it sent.
    int serverCopies(const QString& content)
    {
        const auto page =
            server_.request("GET", "/messenger/conversations/" + conversation_ + "/messages", {},
                            {{"Authorization", "Bearer " + me_.accessToken.toUtf8()}, {"X-Device-Id", "d"}});
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const QJsonValue& m : page.json().value("messages").toArray())
            n += m.toObject().value("content").toString() == content;
        return n;
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        // The reset comes first, so that the account and the conversation made below belong to the
        // fresh server state.
        server_.reset();
        me_ = server_.demo();
        const QJsonObject seed{
            {"conversations", QJsonArray{QJsonObject{{"participantIds", QJsonArray{me_.userId, "u-other"}}}}}};
        conversation_ =
            server_.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();
        driver_ = std::make_unique<QProcess>();
        // Errors go straight to the test's own output, leaving standard output for the answers
        // that command reads.
        driver_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The temporary directory is shared by the class, so the function name and data tag give
        // each run its own folder, ending for instance in "-before_the_first_connection". Without
        // that, pending messages of one run could turn up in the next.
        const QString data = dir_.filePath(QString::fromLatin1(QTest::currentTestFunction()) + "-"
                                           + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        driver_->start(QStringLiteral(ZORVA_MESSENGER_DRIVER),
                       QStringList{"--base-url", server_.baseUrl().toString(), "--data-dir", data});
        QVERIFY(driver_->waitForStarted());
        // Clearing comes last, so sentFrames counts only what happens after the setup.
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
        // The temp_ prefix marks an id made by the client; the shown message must carry the
        // server's id by now.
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
        // The list is exact, so an extra key or another order fails as well.
        QCOMPARE(keys, (QStringList{"conversationId", "content", "clientTempId"}));
        // The rest of the id is a version 4 UUID: the third group starts with 4, the fourth with
        // 8, 9, a or b.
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
        // Both messages have the same text on purpose: if copies were merged by content, one of
        // the two would be lost.
        command({{"cmd", "send"}, {"conversationId", conversation_}, {"content", "same"}});
        command({{"cmd", "send"}, {"conversationId", conversation_}, {"content", "same"}});
        QCOMPARE(dump().value("boxes").toObject().value("pending_messages").toObject().size(), 2);
        // Set before connecting, so that it already applies when the pending messages go out.
        QCOMPARE(
            server_.request("POST", "/__test__/messenger/road", {{"userId", me_.userId}, {"withholdAck", withheldAcks}})
                .status,
            200);

        command({{"cmd", "connect"}, {"token", me_.accessToken}, {"userId", me_.userId}});
        QVERIFY(until("connected"));
        QVERIFY(until("noPending"));
        // Leaves time for a late duplicate to arrive before the state is read.
        command({{"cmd", "wait"}, {"ms", 200}});
        const QJsonObject state = dump();
        QCOMPARE(contents(state), (QStringList{"same", "same"}));
        for (const QJsonValue& m : state.value("messages").toObject().value(conversation_).toArray())
            QVERIFY(!m.toObject().value("id").toString().startsWith("temp_"));
        QCOMPARE(serverCopies("same"), 2);
        // One frame per message, also in the row where two acknowledgements are withheld.
        QCOMPARE(sentFrames().size(), 2);
    }

    void badCommandsAreRefusedPolitely()
    {
        // The error names the missing key, and the dump below shows that neither refused command
        // left a message behind.
        QCOMPARE(command({{"cmd", "send"}, {"content", "no conversation"}}).value("error").toString(),
                 QStringLiteral("\"conversationId\" is required"));
        QCOMPARE(command({{"cmd", "fly"}}).value("error").toString(), QStringLiteral("unknown command"));
        QVERIFY(dump().value("messages").toObject().isEmpty());
    }
};

QTEST_GUILESS_MAIN(MessengerDriverTest)
#include "messenger_driver_test.moc"
