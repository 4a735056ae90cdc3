#include "app/core/api/http_client.h"
#include "app/core/testing/hostile_text.h"
#include "app/core/testing/wait.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

MessageEntity serverMessage(const QString& id, const QString& sender, const QString& content, const Instant& at)
{
    MessageEntity m;
    m.id = id;
    m.conversationId = QStringLiteral("c1");
    m.senderId = sender;
    m.content = content;
    m.sentAt = at;
    return m;
}

// Counts the answers of `path`, good or refused, as they come back through the REST client's chain.
struct AnswerCounter final : Interceptor {
    AnswerCounter(QString path, int& seen) : path(std::move(path)), seen(seen) {}
    QCoro::Task<> onResponse(HttpResponse& response) override
    {
        seen += response.request.path == path;
        co_return;
    }
    QCoro::Task<std::optional<HttpResponse>> onError(HttpFailure& failure) override
    {
        seen += failure.request().path == path;
        co_return std::nullopt;
    }
    QString path;
    int& seen;
};

QStringList idsOf(const std::vector<MessageEntity>& list)
{
    QStringList ids;
    for (const MessageEntity& m : list)
        ids << m.id;
    return ids;
}

}  // namespace

class MessengerBlocTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;

    std::unique_ptr<MessengerRig> offline()
    {
        auto rig = std::make_unique<MessengerRig>("http://127.0.0.1:9", fx_.clock, fx_.boxes);
        rig->signIn(QStringLiteral("t"));
        return rig;
    }

private slots:
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    void init() { QVERIFY(fx_.reset()); }

    void sentOnlineArrivesOnceAndLeavesNothingPending_data()
    {
        QTest::addColumn<bool>("connectFirst");
        QTest::newRow("written while connected") << true;
        QTest::newRow("written before the first connection") << false;
    }

    void sentOnlineArrivesOnceAndLeavesNothingPending()
    {
        QFETCH(bool, connectFirst);
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"});
        MessengerRig rig(fx_.server.baseUrl().toString(), fx_.clock, fx_.boxes);
        rig.signIn(me.accessToken, me.refreshToken);
        auto connect = [&] {
            rig.bloc->add(ConnectMessenger{me.userId});
            QTRY_VERIFY(rig.repo.isSocketConnected());
        };
        if (connectFirst)
            connect();
        rig.bloc->add(SendMessage{.conversationId = c, .content = "hi"});
        if (!connectFirst) {
            QCOMPARE(rig.bloc->messages(c).at(0).senderId, QStringLiteral("me"));
            connect();
        }
        QTRY_COMPARE(idsOf(rig.bloc->messages(c)).filter("temp_").size(), 0);
        QCOMPARE(rig.bloc->messages(c).size(), size_t(1));
        QCOMPARE(rig.bloc->messages(c).at(0).content, QStringLiteral("hi"));
        QVERIFY(rig.pending.getAll().isEmpty());
        QVERIFY(rig.bloc->inFlightTempIds().isEmpty());

        const QList<QJsonObject> sent = socketEntries(fx_.server, "message");
        QCOMPARE(sent.size(), 1);
        QStringList keys;
        for (const QJsonValue& k : sent.first().value("keys").toArray())
            keys << k.toString();
        QCOMPARE(keys, (QStringList{"conversationId", "content", "clientTempId"}));
        const QString tempId = sent.first().value("data").toObject().value("clientTempId").toString();
        QVERIFY2(QRegularExpression("^temp_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                     .match(tempId)
                     .hasMatch(),
                 qPrintable(tempId));

        // The same server copy again changes nothing and notifies nobody.
        const auto before = rig.bloc->state();
        rig.desktop.payloads.clear();
        rig.bloc->add(MessageReceived{rig.bloc->messages(c).at(0)});
        QCOMPARE(rig.bloc->state(), before);
        QVERIFY(rig.desktop.payloads.isEmpty());
    }

    void eachStageOfTheRoadKeepsOrSettlesTheMessage_data()
    {
        QTest::addColumn<QJsonObject>("road");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<QString>("shown");
        QTest::newRow("acknowledged, no echo yet: still pending") << QJsonObject{{"withholdEcho", 1}} << false << "hi";
        QTest::newRow("echo without acknowledgement") << QJsonObject{{"withholdAck", 1}} << true << "hi";
        QTest::newRow("echo with a changed text") << QJsonObject{{"echoText", "hi!"}} << true << "hi!";
    }

    void eachStageOfTheRoadKeepsOrSettlesTheMessage()
    {
        QFETCH(QJsonObject, road);
        QFETCH(bool, settled);
        QFETCH(QString, shown);
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"});
        road.insert("userId", me.userId);
        QCOMPARE(fx_.server.request("POST", "/__test__/messenger/road", road).status, 200);
        MessengerRig rig(fx_.server.baseUrl().toString(), fx_.clock, fx_.boxes);
        rig.signIn(me.accessToken, me.refreshToken);
        rig.bloc->add(ConnectMessenger{me.userId});
        QTRY_VERIFY(rig.repo.isSocketConnected());
        rig.bloc->add(SendMessage{.conversationId = c, .content = "hi"});
        QTRY_COMPARE(socketEntries(fx_.server, "message").size(), 1);
        if (settled) {
            QTRY_VERIFY(rig.pending.getAll().isEmpty());
        } else {
            QTRY_COMPARE(rig.bloc->ackedTempIdsCount(), 1);
            QCOMPARE(rig.pending.getAll().size(), 1);
        }
        const auto& list = rig.bloc->messages(c);
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list.back().content, shown);
        QCOMPARE(list.back().id.startsWith("temp_"), !settled);
    }

    // A server copy settles only the unsent copy whose own id it carries back (in the echo or in
    // its acknowledgement): the same text from the user's other device settles nothing.
    void anEchoSettlesOnlyTheCopyItsIdNames()
    {
        auto rig = offline();
        rig->bloc->add(ConnectMessenger{QStringLiteral("u1")});
        QTRY_VERIFY(rig->bloc->state().isConnected);
        rig->bloc->add(SendMessage{.conversationId = "c1", .content = "same"});
        rig->bloc->add(SendMessage{.conversationId = "c1", .content = "same"});
        QCOMPARE(rig->pending.getAll().size(), 2);
        const QStringList temps = idsOf(rig->bloc->messages("c1"));

        MessageEntity otherDevice = serverMessage("s0", "u1", "same", fx_.clock.now());
        otherDevice.clientTempId = QStringLiteral("temp_of-the-other-device");
        rig->bloc->add(MessageReceived{otherDevice});
        rig->bloc->add(MessageReceived{serverMessage("s9", "u1", "same", fx_.clock.now())});
        QCOMPARE(idsOf(rig->bloc->messages("c1")), (QStringList{temps.at(0), temps.at(1), "s0", "s9"}));
        QCOMPARE(rig->pending.getAll().size(), 2);

        MessageEntity own = serverMessage("s1", "u1", "same", fx_.clock.now());
        own.clientTempId = temps.at(0);
        rig->bloc->add(MessageReceived{own});
        QCOMPARE(idsOf(rig->bloc->messages("c1")), (QStringList{temps.at(1), "s0", "s9", "s1"}));
        QCOMPARE(rig->pending.getAll().size(), 1);
        QCOMPARE(rig->pending.getAll().first().value("id").toString(), temps.at(1));

        // An acknowledged echo settles the copy it names, even with a changed text.
        emit rig->repo.messageAckedStream(QJsonObject{{"clientTempId", temps.at(1)}, {"messageId", "s2"}});
        rig->bloc->add(MessageReceived{serverMessage("s2", "u1", "same, edited", fx_.clock.now())});
        QCOMPARE(idsOf(rig->bloc->messages("c1")), (QStringList{"s0", "s9", "s1", "s2"}));
        QVERIFY(rig->pending.getAll().isEmpty());

        // A copy already in the list still settles its record before it is dropped.
        rig->bloc->add(SendMessage{.conversationId = "c1", .content = "again"});
        const QString third = idsOf(rig->bloc->messages("c1")).last();
        MessageEntity duplicate = serverMessage("s1", "u1", "same", fx_.clock.now());
        duplicate.clientTempId = third;
        rig->bloc->add(MessageReceived{duplicate});
        QVERIFY(rig->pending.getAll().isEmpty());
        QCOMPARE(idsOf(rig->bloc->messages("c1")), (QStringList{"s0", "s9", "s1", "s2"}));
    }

    // What the other state holders follow: each system message that lands names its conversation
    // (an ordinary one or a duplicate does not), and only another account's connection resets.
    void systemMessagesAndAccountChangesAreAnnounced()
    {
        auto rig = offline();
        QSignalSpy system(rig->bloc.get(), &MessengerBloc::systemMessageArrived);
        QSignalSpy reset(rig->bloc.get(), &MessengerBloc::sessionReset);
        rig->bloc->add(ConnectMessenger{QStringLiteral("u1")});
        QTRY_VERIFY(rig->bloc->state().isConnected);
        MessageEntity reply = serverMessage("s1", "bot", "done", fx_.clock.now());
        reply.isSystem = true;
        rig->bloc->add(MessageReceived{serverMessage("m1", "u2", "hi", fx_.clock.now())});
        rig->bloc->add(MessageReceived{reply});
        rig->bloc->add(MessageReceived{reply});
        QCOMPARE(system.size(), 1);
        QCOMPARE(system.first().first().toString(), QStringLiteral("c1"));

        rig->bloc->add(ConnectMessenger{QStringLiteral("u1")});
        QTRY_COMPARE(rig->bloc->state().messagesRevision, rig->bloc->store().messagesRevision());
        QCOMPARE(reset.size(), 0);
        rig->bloc->add(ConnectMessenger{QStringLiteral("u3")});
        QCOMPARE(reset.size(), 1);
        QVERIFY(rig->bloc->messages("c1").empty());
    }

    void resendKeepsOrEvictsEachPendingRecord_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<qint64>("ageUs");
        QTest::addColumn<bool>("withSentAt");
        QTest::addColumn<bool>("kept");
        const qint64 week = 7LL * 24 * 3600 * 1000000;
        QTest::newRow("exactly 7 days: sent") << "u1" << week << true << true;
        QTest::newRow("7 days and 1 µs: evicted") << "u1" << week + 1 << true << false;
        QTest::newRow("another user: evicted") << "u2" << qint64(0) << true << false;
        QTest::newRow("no sender: evicted") << "" << qint64(0) << true << false;
        QTest::newRow("no time: evicted") << "u1" << qint64(0) << false << false;
        QTest::newRow("written before connecting: sent") << "me" << qint64(60000000) << true << true;
        // Kept by an earlier run, larger than the server takes: a resend would cut the connection
        // at every connect, so it is dropped and marked instead.
        QTest::newRow("too long for the wire: evicted") << "u1" << qint64(0) << true << false;
    }

    void resendKeepsOrEvictsEachPendingRecord()
    {
        QFETCH(QString, sender);
        QFETCH(qint64, ageUs);
        QFETCH(bool, withSentAt);
        QFETCH(bool, kept);
        const bool tooLong = QString::fromUtf8(QTest::currentDataTag()).startsWith("too long");
        auto rig = offline();
        QJsonObject raw{
            {"conversationId", "c1"}, {"content", tooLong ? QString(1000000, 'x') : "x"}, {"senderId", sender}};
        if (sender.isEmpty())
            raw.remove("senderId");
        if (withSentAt)
            raw.insert("sentAt", fx_.clock.now().addMicroseconds(-ageUs).toIsoString());
        fx_.boxes.openedBox(PendingMessageService::kBoxName)
            .putText("temp_a", QString::fromUtf8(QJsonDocument(raw).toJson()));
        rig->bloc->add(ConnectMessenger{QStringLiteral("u1")});
        QTRY_VERIFY(rig->bloc->state().isConnected);
        QCOMPARE(rig->pending.getAll().size(), kept ? 1 : 0);
        QCOMPARE(rig->bloc->inFlightTempIds().contains("temp_a"), kept);
        QCOMPARE(rig->bloc->store().sendFailure("temp_a").has_value(), tooLong);
    }

    // A message larger than the server's frame limit would make the server close the connection,
    // and each resend would close the next one: it is marked "too long" and never handed on,
    // while the connection stays and the next message goes through.
    void aMessageTooLongForTheWireIsMarkedAndNeverSent()
    {
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"});
        MessengerRig rig(fx_.server.baseUrl().toString(), fx_.clock, fx_.boxes);
        rig.signIn(me.accessToken, me.refreshToken);
        rig.bloc->add(ConnectMessenger{me.userId});
        QTRY_VERIFY(rig.repo.isSocketConnected());
        const QString big(1000000, QChar(0x00e9));  // two bytes each in UTF-8
        QVERIFY(!rig.bloc->fitsOnWire(c, big));
        QVERIFY(rig.bloc->fitsOnWire(c, "hi"));
        rig.bloc->add(SendMessage{.conversationId = c, .content = big});
        QTRY_COMPARE(rig.bloc->messages(c).size(), size_t(1));
        const QString tooLongId = rig.bloc->messages(c).at(0).id;
        QCOMPARE(rig.bloc->store().sendFailure(tooLongId), MessengerStore::SendFailure::TooLong);
        QVERIFY(rig.pending.getAll().isEmpty());
        QVERIFY(rig.bloc->inFlightTempIds().isEmpty());

        rig.bloc->add(SendMessage{.conversationId = c, .content = "hi"});
        QTRY_COMPARE(socketEntries(fx_.server, "message").size(), 1);
        QTRY_VERIFY(rig.pending.getAll().isEmpty());
        QCOMPARE(socketEntries(fx_.server, "message").first().value("data").toObject().value("content").toString(),
                 QStringLiteral("hi"));
        QVERIFY(rig.repo.isSocketConnected());
        QCOMPARE(socketEntries(fx_.server, "connect").size(), 1);
        // The marked copy stays on screen, under its own id.
        QCOMPARE(rig.bloc->messages(c).at(0).id, tooLongId);
    }

    void acknowledgementsKeepTheLatest256()
    {
        auto rig = offline();
        rig->bloc->add(ConnectMessenger{QStringLiteral("u1")});
        QTRY_VERIFY(rig->bloc->state().isConnected);
        for (int i = 0; i < 300; ++i)
            emit rig->repo.messageAckedStream(
                QJsonObject{{"clientTempId", QString("temp_%1").arg(i)}, {"messageId", QString("m%1").arg(i)}});
        emit rig->repo.messageAckedStream(QJsonObject{{"clientTempId", "temp_x"}});
        QCOMPARE(rig->bloc->ackedTempIdsCount(), 256);
        QVERIFY(!rig->bloc->ackedTempIdFor("m43"));
        QCOMPARE(rig->bloc->ackedTempIdFor("m44"), std::optional<QString>("temp_44"));
        QCOMPARE(rig->bloc->ackedTempIdFor("m299"), std::optional<QString>("temp_299"));
    }

    void typingExpiresFiveSecondsAfterTheLastSignal()
    {
        auto rig = offline();
        rig->bloc->add(ConnectMessenger{QStringLiteral("u1")});
        QTRY_VERIFY(rig->bloc->state().isConnected);
        auto typing = [&](const QString& user, bool on, const QJsonValue& topic = {}) {
            QJsonObject p{{"conversationId", "c1"}, {"userId", user}, {"isTyping", on}, {"userName", user + " name"}};
            if (topic.isString())
                p.insert("topicId", topic);
            emit rig->repo.typingStream(p);
        };
        typing("u1", true);  // own echo
        QVERIFY(rig->bloc->state().typingUsers.empty());
        typing("u2", true);
        typing("u3", true, "t9");
        QCOMPARE(rig->bloc->state().typingUsers.at("c1").at("u2"), QStringLiteral("u2 name"));
        QCOMPARE(rig->bloc->state().typingUsers.at("c1:t9").size(), size_t(1));
        fx_.clock.advance(std::chrono::milliseconds(4000));
        typing("u2", true);  // restarts u2's timer
        fx_.clock.advance(std::chrono::milliseconds(1000));
        QTRY_VERIFY(!rig->bloc->state().typingUsers.count("c1:t9"));
        QVERIFY(rig->bloc->state().typingUsers.at("c1").count("u2"));
        fx_.clock.advance(std::chrono::milliseconds(4000));
        QTRY_VERIFY(rig->bloc->state().typingUsers.empty());
    }

    // The newest page joins what is already local: read flags the page lacks, a message that came
    // in while the page travelled, and call cards, which survive a reopen but never reach the cache.
    void openedConversationKeepsWhatArrivedLocally()
    {
        const DevServer::Tokens& me = fx_.me;
        const QJsonObject seed{
            {"conversations", QJsonArray{QJsonObject{{"participantIds", QJsonArray{me.userId, "u-other"}}}}}};
        const QString c =
            fx_.server.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();
        const QJsonArray seeded =
            fx_.server
                .request(
                    "POST", "/__test__/messenger/seed",
                    {{"messages",
                      QJsonArray{QJsonObject{{"conversationId", c}, {"senderId", "u-other"}, {"content", "one"}},
                                 QJsonObject{{"conversationId", c}, {"senderId", me.userId}, {"content", "two"}}}}})
                .json()
                .value("messages")
                .toArray();
        const QString s1 = seeded[0].toString(), s2 = seeded[1].toString();
        MessengerRig rig(fx_.server.baseUrl().toString(), fx_.clock, fx_.boxes);
        rig.signIn(me.accessToken, me.refreshToken);
        // Known locally as read, which the server's page does not say yet.
        MessageEntity readTwo = serverMessage(s2, me.userId, "two", fx_.clock.now()).withRead(true);
        readTwo.isDelivered = true;
        readTwo.conversationId = c;
        rig.cache.saveMessages(c, {readTwo});

        fx_.server.delay("/messenger/conversations/" + c + "/messages", 300, 1, "GET");
        rig.bloc->add(OpenConversation{c, std::nullopt});
        QCOMPARE(idsOf(rig.bloc->messages(c)), QStringList{s2});  // the cache, at once
        QVERIFY(rig.bloc->state().isLoading);
        MessageEntity arrived = serverMessage("s-new", "u-other", "three", fx_.clock.now());
        arrived.conversationId = c;
        rig.bloc->add(MessageReceived{arrived});
        rig.bloc->add(
            CallInviteCardReceived{QJsonObject{{"conversationId", c}, {"roomName", "r1"}, {"fromUserId", "u-other"}}});
        QTRY_VERIFY(idsOf(rig.bloc->messages(c)).contains(s1));

        // `local` is what only this client has: after a reopen the server's page is the history.
        auto check = [&](bool withLocal) {
            const QStringList ids = idsOf(rig.bloc->messages(c));
            QVERIFY2(ids.size() == (withLocal ? 4 : 3), qPrintable(ids.join(",")));
            for (const QString& id : {s1, s2, QString("call_invite_r1")})
                QVERIFY2(ids.count(id) == 1, qPrintable(id));
            QCOMPARE(ids.contains("s-new"), withLocal);
            for (const MessageEntity& m : rig.bloc->messages(c))
                if (m.id == s2)
                    QVERIFY(m.isRead && m.isDelivered);
            QStringList cached;
            for (const QJsonObject& o : rig.cache.getMessages(c).value_or(QList<QJsonObject>{}))
                cached << o.value("id").toString();
            QCOMPARE(cached.size(), withLocal ? 3 : 2);
            QCOMPARE(cached.contains("s-new"), withLocal);
            QVERIFY(!cached.contains("call_invite_r1"));
        };
        check(true);
        // Opened again: the card is still there, and nothing came twice.
        const QString pagePath = "/messenger/conversations/" + c + "/messages";
        QCOMPARE(fx_.server.journal(pagePath).size(), 1);
        rig.bloc->add(OpenConversation{c, std::nullopt});
        QTRY_COMPARE(fx_.server.journal(pagePath).size(), 2);
        QTRY_VERIFY(!rig.bloc->state().isLoading);
        check(false);
        rig.bloc->add(CallInviteCardsRemoved{});
        QVERIFY(!idsOf(rig.bloc->messages(c)).contains("call_invite_r1"));
    }

    // A burst of received messages (a catch-up page) inserts one row per message, reloads the
    // conversation list once and writes the cache once, with everything in it.
    // A sender's name and a message arrive from other users: what would reorder or hide their
    // letters never reaches the notification, their own writing does.
    void aNotificationShowsHostileTextHonestly_data() { testing::addHostileTextRows(); }
    void aNotificationShowsHostileTextHonestly()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        const QString c = seedConversation(fx_.server, {fx_.me.userId, "u-other"});
        MessengerRig rig(fx_.server.baseUrl().toString(), fx_.clock, fx_.boxes);
        rig.signIn(fx_.me.accessToken, fx_.me.refreshToken);
        MessageEntity m = serverMessage(QStringLiteral("n1"), "u-other", written, fx_.clock.now());
        m.conversationId = c;
        m.senderName = written;
        rig.bloc->add(MessageReceived{m});
        QTRY_COMPARE(rig.desktop.titles.size(), 1);
        QVERIFY2(testing::showsHonestly(rig.desktop.titles[0], shown), qPrintable(rig.desktop.titles[0]));
        QCOMPARE(rig.desktop.bodies, QStringList{shown});
        // A call's notification names its caller the same way.
        rig.bloc->add(CallInviteCardReceived{QJsonObject{
            {"conversationId", c}, {"roomName", "r1"}, {"fromUserId", "u-other"}, {"fromUserName", written}}});
        QTRY_COMPARE(rig.desktop.titles.size(), 2);
        QVERIFY2(testing::showsHonestly(rig.desktop.titles[1], shown), qPrintable(rig.desktop.titles[1]));
    }

    void aBurstOfMessagesReloadsTheListOnce()
    {
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"});
        MessengerRig rig(fx_.server.baseUrl().toString(), fx_.clock, fx_.boxes);
        rig.signIn(me.accessToken, me.refreshToken);
        fx_.server.clearJournal();
        // Each message is one row of the store, and the state carries only the store's revision.
        QSignalSpy inserted(&rig.bloc->store(), &MessengerStore::messagesInserted);
        QSignalSpy reset(&rig.bloc->store(), &MessengerStore::messagesReset);
        const std::uint64_t revisionBefore = rig.bloc->state().messagesRevision;
        for (int i = 0; i < 50; ++i) {
            MessageEntity m = serverMessage(QString("b%1").arg(i), "u-other", "x", fx_.clock.now());
            m.conversationId = c;
            rig.bloc->add(MessageReceived{m});
            QCOMPARE(rig.bloc->state().messagesRevision, rig.bloc->store().messagesRevision());
        }
        QCOMPARE(rig.bloc->messages(c).size(), size_t(50));
        QCOMPARE(inserted.size(), 50);
        QCOMPARE(inserted.last().at(1).toInt(), 49);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(rig.bloc->state().messagesRevision, revisionBefore + 50);
        QTRY_COMPARE(rig.bloc->conversations().size(), size_t(1));
        QCoreApplication::processEvents();
        QCOMPARE(fx_.server.journal("/messenger/conversations").size(), 1);
        QCOMPARE(MessengerCacheService(fx_.boxes, fx_.clock).getMessages(c)->size(), 50);
    }

    // A stream of messages over the socket while the list answers slowly: list requests never
    // overlap and the whole stream costs at most two of them (one in flight, one waiting), the
    // second of which shows the last message as the server lists it.
    void aStreamOfMessagesKeepsOneListRequestInFlight()
    {
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"}, 1, "u-other");
        auto rig = fx_.rig(me);
        QVERIFY(fx_.connect(*rig, me));
        QTRY_VERIFY(!rig->bloc->state().isLoading && rig->bloc->conversations().size() == 1);
        const QString path = QStringLiteral("/messenger/conversations");
        QTRY_VERIFY(fx_.server.journal(path).last().toObject().contains("answeredEpoch"));
        fx_.clock.advance(MessengerBloc::kQuietReloadSpacing);
        fx_.server.delay(path, 200, -1, "GET");
        fx_.server.clearJournal();

        // The control request waits in an event loop of its own: the messenger takes the stream,
        // five list answers long.
        fx_.server.request("POST", "/__test__/messenger/burst",
                           {{"userId", me.userId},
                            {"conversationId", c},
                            {"senderId", "u-other"},
                            {"count", 100},
                            {"perSecond", 100},
                            {"content", "news"}},
                           {}, 20000);
        QTRY_COMPARE(rig->bloc->messages(c).size(), size_t(100));
        QTRY_COMPARE(fx_.server.journal(path).size(), 1);
        QTRY_VERIFY(fx_.server.journal(path).last().toObject().contains("answeredEpoch"));
        // What came while the first list travelled is covered by one more, a spacing later.
        fx_.clock.advance(MessengerBloc::kQuietReloadSpacing);
        QTRY_COMPARE(fx_.server.journal(path).size(), 2);
        QTRY_VERIFY(fx_.server.journal(path).last().toObject().contains("answeredEpoch"));
        QTest::qWait(50);
        fx_.clock.advance(MessengerBloc::kQuietReloadSpacing);
        QTest::qWait(250);
        const QJsonArray requests = fx_.server.journal(path);
        QCOMPARE(requests.size(), 2);
        for (int i = 1; i < requests.size(); ++i)
            QVERIFY2(requests[i].toObject().value("epoch").toDouble()
                         >= requests[i - 1].toObject().value("answeredEpoch").toDouble(),
                     "two list requests in flight at once");
        // The server has answered; the answer is read off the UI thread, which a loaded machine
        // holds back.
        QTRY_COMPARE(rig->bloc->conversations().front().lastMessageContent, QStringLiteral("news 100"));
        QCOMPARE(rig->bloc->conversations().front().unreadCount, 101);
    }

    // A message the list already shows as its last one, counted, that arrives again (a catch-up
    // after the list was read) is counted once.
    void aMessageTheListAlreadyCountedIsNotCountedAgain()
    {
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"}, 1, "u-other");
        auto rig = fx_.rig(me);
        QVERIFY(fx_.connect(*rig, me));
        QTRY_VERIFY(!rig->bloc->state().isLoading && rig->bloc->conversations().size() == 1);
        const ConversationEntity row = rig->bloc->conversations().front();
        QCOMPARE(row.unreadCount, 1);
        QVERIFY(row.lastMessageAt && row.lastMessageSenderId && row.lastMessageContent);
        MessageEntity again;
        again.id = QStringLiteral("caught-up");
        again.conversationId = c;
        again.senderId = *row.lastMessageSenderId;
        again.content = *row.lastMessageContent;
        again.sentAt = *row.lastMessageAt;
        rig->bloc->add(MessageReceived{again});
        MessageEntity newer = again;
        newer.id = QStringLiteral("newer");
        newer.content = QStringLiteral("newer");
        newer.sentAt = again.sentAt.addSeconds(1);
        rig->bloc->add(MessageReceived{newer});
        QTRY_COMPARE(rig->bloc->conversations().front().lastMessageContent, QStringLiteral("newer"));
        QCOMPARE(rig->bloc->conversations().front().unreadCount, 2);
    }

    // A list answer made before a message arrived and delivered after it never takes the message
    // back as the conversation's last one.
    void aListAnswerOlderThanAMessageKeepsTheMessage()
    {
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"}, 1, "u-other");
        auto rig = fx_.rig(me);
        QVERIFY(fx_.connect(*rig, me));
        QTRY_VERIFY(!rig->bloc->state().isLoading && rig->bloc->conversations().size() == 1);
        const QString path = QStringLiteral("/messenger/conversations");
        fx_.server.delayAnswer(path, 300, 1, "GET");
        fx_.server.clearJournal();
        rig->bloc->add(LoadConversations{});
        QTRY_COMPARE(fx_.server.journal(path).size(), 1);
        QStringList previews;
        connect(rig->bloc.get(), &MessengerBloc::stateChanged, this, [&] {
            const QString shown = rig->bloc->conversations().front().lastMessageContent.value_or(QString());
            if (previews.isEmpty() || previews.last() != shown)
                previews << shown;
        });
        fx_.server.request("POST", "/__test__/messenger/burst",
                           {{"userId", me.userId},
                            {"conversationId", c},
                            {"senderId", "u-other"},
                            {"count", 1},
                            {"perSecond", 100},
                            {"content", "newer"}});
        QTRY_VERIFY(previews.contains("newer 1"));
        QTRY_VERIFY(!rig->bloc->state().isLoading);
        QTest::qWait(100);
        QCOMPARE(previews.mid(previews.indexOf("newer 1")), QStringList{"newer 1"});
        QCOMPARE(rig->bloc->conversations().front().unreadCount, 2);
    }

    // A full list load that overtakes a quiet reload ends it without stopping the reloads that
    // later messages ask for, and a quiet reload asked for during a full load never overtakes it
    // (the full load's spinner ends).
    void reloadsGoOnAfterAFullLoadOvertakesOne()
    {
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"}, 1, "u-other");
        auto rig = fx_.rig(me);
        QVERIFY(fx_.connect(*rig, me));
        QTRY_VERIFY(!rig->bloc->state().isLoading && rig->bloc->conversations().size() == 1);
        const QString path = QStringLiteral("/messenger/conversations");
        QTRY_VERIFY(fx_.server.journal(path).last().toObject().contains("answeredEpoch"));
        fx_.clock.advance(MessengerBloc::kQuietReloadSpacing);
        fx_.server.delay(path, 200, -1, "GET");
        fx_.server.clearJournal();
        const auto receive = [&](const QString& id) {
            MessageEntity m = serverMessage(id, "u-other", id, fx_.clock.now());
            m.conversationId = c;
            rig->bloc->add(MessageReceived{m});
        };
        receive("q1");
        QTRY_COMPARE(fx_.server.journal(path).size(), 1);
        rig->bloc->add(LoadConversations{});
        QTRY_COMPARE(fx_.server.journal(path).size(), 2);
        receive("q2");
        QTRY_VERIFY(!rig->bloc->state().isLoading);
        fx_.clock.advance(MessengerBloc::kQuietReloadSpacing);
        QTRY_COMPARE(fx_.server.journal(path).size(), 3);
        QTRY_VERIFY(fx_.server.journal(path).last().toObject().contains("answeredEpoch"));
        QTest::qWait(50);
        QVERIFY(!rig->bloc->state().isLoading);
        QCOMPARE(fx_.server.journal(path).size(), 3);
    }

    // Read marks asked for faster than the server answers: per conversation one travels, and all
    // asked for meanwhile become one more after its answer, which reads what came in between.
    void readMarksKeepOneInFlightPerConversation()
    {
        const DevServer::Tokens& me = fx_.me;
        const QString a = seedConversation(fx_.server, {me.userId, "u-other"}, 2, "u-other");
        const QString b = seedConversation(fx_.server, {me.userId, "u-third"}, 2, "u-third");
        auto rig = fx_.rig(me);
        QVERIFY(fx_.connect(*rig, me));
        QTRY_VERIFY(!rig->bloc->state().isLoading && rig->bloc->conversations().size() == 2);
        const auto marks = [&](const QString& c) {
            int count = 0;
            for (const QJsonObject& mark : socketEvents(fx_.server, "mark_read"))
                count += mark.value("conversationId").toString() == c;
            return count;
        };
        for (int i = 0; i < 10; ++i) {
            rig->bloc->add(MarkConversationRead{a});
            rig->bloc->add(MarkConversationRead{b});
        }
        QTRY_COMPARE(marks(a), 2);
        QTRY_COMPARE(marks(b), 2);
        QTest::qWait(200);
        QCOMPARE(marks(a), 2);
        QCOMPARE(marks(b), 2);
        // Answered: the next one goes at once.
        rig->bloc->add(MarkConversationRead{a});
        QTRY_COMPARE(marks(a), 3);
        QTRY_VERIFY(rig->actions.isEmpty());
        rig->bloc->add(LoadConversations{});
        QTRY_VERIFY(!rig->bloc->state().isLoading);
        for (const ConversationEntity& c : rig->bloc->conversations())
            QCOMPARE(c.unreadCount, 0);
    }

    // A closed chat gives back its older pages a while after it closed, keeping its newest page; of
    // the chats closed since, only the most recent keep even that. Opened again in time, it keeps
    // everything.
    void closedChatsGiveTheirOlderPagesBack()
    {
        auto rig = offline();
        const auto load = [&](const QString& c, int count) {
            for (int i = 0; i < count; ++i) {
                MessageEntity m =
                    serverMessage(QString("%1-%2").arg(c).arg(i), "u-other", "x", fx_.clock.now().addSeconds(i));
                m.conversationId = c;
                rig->bloc->add(MessageReceived{m});
            }
        };
        const auto openAndClose = [&](const QString& c) {
            rig->bloc->conversationShown(c);
            rig->bloc->conversationHidden(c);
        };
        load("big", 300);
        openAndClose("big");
        rig->bloc->conversationShown("big");
        fx_.clock.advance(MessengerBloc::kReleaseClosedChatsAfter);
        QCoreApplication::processEvents();
        QCOMPARE(rig->bloc->messages("big").size(), size_t(300));
        rig->bloc->conversationHidden("big");
        QSignalSpy removed(&rig->bloc->store(), &MessengerStore::messagesRemoved);
        fx_.clock.advance(MessengerBloc::kReleaseClosedChatsAfter);
        QCoreApplication::processEvents();
        QCOMPARE(rig->bloc->messages("big").size(), size_t(MessengerBloc::kClosedChatMessagesKept));
        QCOMPARE(rig->bloc->messages("big").front().id,
                 QString("big-%1").arg(300 - MessengerBloc::kClosedChatMessagesKept));
        QCOMPARE(rig->bloc->messages("big").back().id, QStringLiteral("big-299"));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(rig->bloc->state().messagesRevision, rig->bloc->store().messagesRevision());
        QVERIFY(!rig->bloc->state().nextCursors.count("big"));

        for (int i = 0; i < MessengerBloc::kRecentlyClosedChatsKept; ++i) {
            load(QString("later%1").arg(i), 5);
            openAndClose(QString("later%1").arg(i));
        }
        fx_.clock.advance(MessengerBloc::kReleaseClosedChatsAfter);
        QCoreApplication::processEvents();
        QVERIFY(!rig->bloc->store().hasMessages("big"));
        for (int i = 0; i < MessengerBloc::kRecentlyClosedChatsKept; ++i)
            QCOMPARE(rig->bloc->messages(QString("later%1").arg(i)).size(), size_t(5));
    }

    // A message arriving over the socket into an open conversation is one state change, carrying
    // its new row and its conversation's new last message; the list reload it asks for finds the
    // same list and changes nothing more.
    void anIncomingMessageIsOneStateChange()
    {
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"}, 2, "u-other");
        auto rig = fx_.rig(me);
        QVERIFY(fx_.connect(*rig, me));
        rig->bloc->add(OpenConversation{c, std::nullopt});
        QTRY_COMPARE(rig->bloc->messages(c).size(), size_t(2));
        QTRY_VERIFY(!rig->bloc->state().isLoading && rig->bloc->conversations().size() == 1);
        int answered = 0;
        rig->dio->rawClient().addInterceptor(std::make_unique<AnswerCounter>("/messenger/conversations", answered));
        std::vector<MessengerState> states;
        connect(rig->bloc.get(), &BlocBase::stateChanged, this, [&] { states.push_back(rig->bloc->state()); });
        QSignalSpy inserted(&rig->bloc->store(), &MessengerStore::messagesInserted);
        QSignalSpy conversationChanged(&rig->bloc->store(), &MessengerStore::conversationChanged);
        QSignalSpy conversationsReset(&rig->bloc->store(), &MessengerStore::conversationsReset);
        const MessengerState before = rig->bloc->state();

        fx_.server.request("POST", "/__test__/messenger/burst",
                           {{"userId", me.userId},
                            {"conversationId", c},
                            {"senderId", "u-other"},
                            {"count", 1},
                            {"perSecond", 100},
                            {"content", "news"}});
        QTRY_COMPARE(rig->bloc->messages(c).size(), size_t(3));
        QTRY_COMPARE(answered, 1);
        QCoreApplication::processEvents();

        QCOMPARE(inserted.size(), 1);
        QCOMPARE(conversationChanged.size(), 1);
        QCOMPARE(conversationsReset.size(), 0);
        int messageStates = 0, listStates = 0;
        std::uint64_t messages = before.messagesRevision, list = before.conversationsRevision;
        for (const MessengerState& s : states) {
            QVERIFY(!s.isLoading);
            messageStates += std::exchange(messages, s.messagesRevision) != s.messagesRevision;
            listStates += std::exchange(list, s.conversationsRevision) != s.conversationsRevision;
        }
        QCOMPARE(messageStates, 1);
        QCOMPARE(listStates, 1);
        const ConversationEntity& row = rig->bloc->conversations().front();
        QCOMPARE(row.lastMessageContent, QStringLiteral("news 1"));
        QCOMPARE(row.unreadCount, 3);
    }

    // With a chat room showing the conversation, a message arriving over the socket is one state
    // change, read at once; the room's read mark that answers it changes nothing more. Hidden
    // again, the next message counts unread.
    void anIncomingMessageIntoAShownChatIsOneStateChange()
    {
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"}, 2, "u-other");
        auto rig = fx_.rig(me);
        QVERIFY(fx_.connect(*rig, me));
        rig->bloc->conversationShown(c);
        rig->bloc->add(OpenConversation{c, std::nullopt});
        rig->bloc->add(MarkConversationRead{c});
        QTRY_COMPARE(rig->bloc->messages(c).size(), size_t(2));
        QTRY_VERIFY(!rig->bloc->state().isLoading && rig->bloc->conversations().size() == 1);
        QTRY_COMPARE(rig->bloc->conversations().front().unreadCount, 0);
        int answered = 0;
        rig->dio->rawClient().addInterceptor(std::make_unique<AnswerCounter>("/messenger/conversations", answered));
        QSignalSpy changed(rig->bloc.get(), &BlocBase::stateChanged);
        // As the room does: each change that grows the list is marked read.
        bool shown = true;
        std::size_t seen = rig->bloc->messages(c).size();
        QList<int> unreadOnArrival;
        connect(rig->bloc.get(), &BlocBase::stateChanged, this, [&] {
            if (rig->bloc->messages(c).size() <= std::exchange(seen, rig->bloc->messages(c).size()))
                return;
            unreadOnArrival << rig->bloc->conversations().front().unreadCount;
            if (shown)
                rig->bloc->add(MarkConversationRead{c});
        });
        const auto burst = [&](const char* content) {
            fx_.server.request("POST", "/__test__/messenger/burst",
                               {{"userId", me.userId},
                                {"conversationId", c},
                                {"senderId", "u-other"},
                                {"count", 1},
                                {"perSecond", 100},
                                {"content", content}});
        };
        burst("news");
        QTRY_COMPARE(rig->bloc->messages(c).size(), size_t(3));
        QTRY_COMPARE(answered, 1);
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rig->bloc->conversations().front().unreadCount, 0);

        rig->bloc->conversationHidden(c);
        shown = false;
        burst("later");
        QTRY_COMPARE(rig->bloc->messages(c).size(), size_t(4));
        QCOMPARE(unreadOnArrival, (QList<int>{0, 1}));
    }

    // A received message shows once: the same id again, or the server's copy of what the mesh
    // brought within ten seconds, adds nothing; the same text later is a message of its own.
    void aReceivedMessageShowsOnce_data()
    {
        QTest::addColumn<bool>("meshFirst");
        QTest::addColumn<QString>("secondId");
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<int>("shown");
        QTest::newRow("same id again") << false << "s1" << 0 << 1;
        QTest::newRow("another id, same text") << false << "s2" << 2 << 2;
        QTest::newRow("server copy of a mesh message") << true << "s1" << 2 << 1;
        QTest::newRow("same text long after the mesh one") << true << "s1" << 20 << 2;
    }

    void aReceivedMessageShowsOnce()
    {
        QFETCH(bool, meshFirst);
        QFETCH(QString, secondId);
        QFETCH(int, secondsLater);
        QFETCH(int, shown);
        auto rig = offline();
        const Instant at = Instant::fromUtc(2026, 1, 1, 10);
        if (meshFirst)
            rig->bloc->add(MeshMessageReceived{"c1", "u-other", "hello", at});
        else
            rig->bloc->add(MessageReceived{serverMessage("s1", "u-other", "hello", at)});
        rig->bloc->add(MessageReceived{serverMessage(secondId, "u-other", "hello", at.addSeconds(secondsLater))});
        QCOMPARE(int(rig->bloc->messages("c1").size()), shown);
    }

    // The server's copy of a message sent from here takes the optimistic copy's row: one row
    // changes, none is added or removed.
    void theServerCopyTakesTheOptimisticRow()
    {
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"});
        auto rig = fx_.rig(me);
        QVERIFY(fx_.connect(*rig, me));
        QSignalSpy inserted(&rig->bloc->store(), &MessengerStore::messagesInserted);
        QSignalSpy changed(&rig->bloc->store(), &MessengerStore::messageChanged);
        QSignalSpy removed(&rig->bloc->store(), &MessengerStore::messagesRemoved);
        rig->bloc->add(SendMessage{.conversationId = c, .content = "hi"});
        QTRY_COMPARE(idsOf(rig->bloc->messages(c)).filter("temp_").size(), 0);
        QCOMPARE(rig->bloc->messages(c).size(), size_t(1));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.front().at(1).toInt(), 0);
        QCOMPARE(removed.size(), 0);
    }

    // The answer to an older request that the server delivers after a newer request was made never
    // shows: the newer request's answer stays, whether it is a search as the user types or a
    // reloaded conversation list made from newer data. A query too short to search clears the
    // results and the loading mark of the search it overtook.
    void aDelayedOlderAnswerDoesNotReplaceTheNewerOne_data()
    {
        QTest::addColumn<bool>("search");
        QTest::addColumn<QString>("newer");
        QTest::addColumn<int>("answers");
        QTest::newRow("user search") << true << "olg" << 2;
        QTest::newRow("search cut to one character") << true << "o" << 1;
        QTest::newRow("conversation list") << false << "" << 2;
    }

    void aDelayedOlderAnswerDoesNotReplaceTheNewerOne()
    {
        QFETCH(bool, search);
        QFETCH(QString, newer);
        QFETCH(int, answers);
        const DevServer::Tokens& me = fx_.me;
        const QString path =
            search ? QStringLiteral("/messenger/users/search") : QStringLiteral("/messenger/conversations");
        auto rig = fx_.rig(me);
        int answered = 0;
        rig->dio->rawClient().addInterceptor(std::make_unique<AnswerCounter>(path, answered));
        auto send = [&](const QString& query) {
            if (search)
                rig->bloc->add(SearchUsers{query});
            else
                rig->bloc->add(LoadConversations{});
        };
        auto shown = [&] {
            QStringList out;
            if (search) {
                for (const UserSearchEntity& u : rig->bloc->state().searchResults)
                    out << u.firstName.value_or(QString());
            } else {
                for (const ConversationEntity& c : rig->bloc->conversations())
                    out << c.id;
            }
            return out;
        };
        QStringList expected;
        if (search) {
            fx_.server.mintTokens({}, QJsonObject{{"username", "olga"}, {"firstName", "Olga"}});
            fx_.server.mintTokens({}, QJsonObject{{"username", "oleg"}, {"firstName", "Oleg"}});
            fx_.server.delay(path, 600, 1, "GET");
            if (newer.size() > 1)
                expected = QStringList{"Olga"};
        } else {
            // The older list is made before the conversation exists and delivered late.
            fx_.server.delayAnswer(path, 600, 1, "GET");
        }
        send("ol");
        QTRY_COMPARE(fx_.server.journal(path).size(), 1);
        if (!search)
            expected = QStringList{seedConversation(fx_.server, {me.userId, "u-other"})};
        send(newer);
        QTRY_COMPARE(shown(), expected);
        QCOMPARE(answered, answers - 1);
        QTRY_COMPARE(answered, answers);
        QCoreApplication::processEvents();
        QCOMPARE(shown(), expected);
        QVERIFY(!rig->bloc->state().isLoading);
    }

    // Signing out while the list travels (or is read on its worker): the old session's list never
    // reaches the store or the cache of the one after it.
    void aListAskedForBeforeSignOutIsDropped()
    {
        const DevServer::Tokens& me = fx_.me;
        seedConversation(fx_.server, {me.userId, "u-other"}, 1, "u-other");
        const QString path = QStringLiteral("/messenger/conversations");
        auto rig = fx_.rig(me);
        int answered = 0;
        rig->dio->rawClient().addInterceptor(std::make_unique<AnswerCounter>(path, answered));
        fx_.server.delay(path, 300, 1, "GET");
        rig->bloc->add(LoadConversations{});
        QTRY_COMPARE(fx_.server.journal(path).size(), 1);
        rig->bloc->add(DisconnectMessenger{});
        QTRY_COMPARE(answered, 1);
        // The answer is read off the UI thread: give the reading time to come back.
        QTest::qWait(300);
        QVERIFY(rig->bloc->conversations().empty());
        QVERIFY(!rig->cache.getConversations());
        QVERIFY(!rig->bloc->state().isLoading);
    }

    // A holder destroyed while the server's answer travels: the answer, good or refused, reaches
    // nothing of it (the handler's own catch block included), writes no cache or cursor, logs no
    // failure and crashes nothing. The catch-up waits inside a helper, which ends too.
    void aHolderGoneDuringAServerWaitEndsQuietly_data()
    {
        QTest::addColumn<QString>("waitFor");
        QTest::addColumn<int>("status");
        QTest::newRow("conversation list, answered") << "list" << 200;
        QTest::newRow("conversation list, refused") << "list" << 403;
        QTest::newRow("conversation page, answered") << "page" << 200;
        QTest::newRow("conversation page, refused") << "page" << 403;
        QTest::newRow("catch-up page, answered") << "sync" << 200;
        QTest::newRow("catch-up page, refused") << "sync" << 403;
    }

    void aHolderGoneDuringAServerWaitEndsQuietly()
    {
        QFETCH(QString, waitFor);
        QFETCH(int, status);
        const DevServer::Tokens& me = fx_.me;
        const QString c = seedConversation(fx_.server, {me.userId, "u-other"}, 2, "u-other");
        const QString path = waitFor == "list" ? QString("/messenger/conversations")
            : waitFor == "page"                ? "/messenger/conversations/" + c + "/messages"
                                               : QString("/messenger/sync");
        if (status != 200)
            fx_.server.scriptAnswer(path, status, QJsonObject{{"message", "refused"}}, 1, "GET");
        auto rig = fx_.rig(me);
        int answered = 0;
        rig->dio->rawClient().addInterceptor(std::make_unique<AnswerCounter>(path, answered));
        QTest::failOnWarning(QRegularExpression(".*"));

        if (waitFor == "sync") {
            // The catch-up reads its cursor first: the holder goes once the page is asked for.
            fx_.server.delay(path, 500, 1, "GET");
            rig->bloc->add(SyncMessagesRequested{});
            QTRY_COMPARE(fx_.server.journal(path).size(), 1);
        } else if (waitFor == "list") {
            rig->bloc->add(LoadConversations{});
        } else {
            rig->bloc->add(OpenConversation{c, std::nullopt});
        }
        QCOMPARE(answered, 0);
        rig->bloc.reset();
        QTRY_COMPARE(answered, 1);
        QCoreApplication::processEvents();

        QVERIFY(!rig->cache.getConversations());
        QVERIFY(!rig->cache.getMessages(c));
        const Outcome<std::optional<QString>> cursor = run(rig->cursors.read());
        QVERIFY(cursor.done && !cursor.error);
        QVERIFY(!*cursor.value);
    }

    void historyKeepsLocalFlagsAndDropsMeshCopiesOfServerMessages_data()
    {
        QTest::addColumn<int>("meshOffsetS");
        QTest::addColumn<bool>("meshKept");
        QTest::newRow("9 s apart: the mesh copy goes") << 9 << false;
        QTest::newRow("10 s apart: both stay") << 10 << true;
    }

    void historyKeepsLocalFlagsAndDropsMeshCopiesOfServerMessages()
    {
        QFETCH(int, meshOffsetS);
        QFETCH(bool, meshKept);
        const Instant t = Instant::fromUtc(2026, 1, 1, 10);
        MessageEntity server = serverMessage("s1", "u2", "hello", t);
        MessageEntity mesh = serverMessage("mesh-in-u2-1", "u2", "hello", t.addSeconds(meshOffsetS));
        mesh.transport = QStringLiteral("mesh");
        const auto merged = mergeSortedById({server}, {mesh, server.withRead(true)});
        QCOMPARE(merged.size(), size_t(meshKept ? 2 : 1));
        QVERIFY(!merged.front().isRead);  // the first copy of an id wins
    }

    void conversationsSortNewestFirstWithUndatedLast()
    {
        std::vector<ConversationEntity> list(3);
        list[0].id = "ten";
        list[0].lastMessageAt = Instant::fromUtc(2026, 1, 1, 10);
        list[1].id = "none";
        list[2].id = "eleven";
        list[2].lastMessageAt = Instant::fromUtc(2026, 1, 1, 11);
        sortConversations(list);
        QCOMPARE((QStringList{list[0].id, list[1].id, list[2].id}), (QStringList{"eleven", "ten", "none"}));
    }

    void copyWithClearFlagWinsAndEqualStatesAreNotPublished()
    {
        MessengerState s;
        QCOMPARE(s.copyWith({}), s);
        QVERIFY(!s.copyWith({.error = QString("boom"), .clearError = true}).error);
        auto rig = offline();
        QSignalSpy changed(rig->bloc.get(), &BlocBase::stateChanged);
        rig->bloc->add(ClearNewConversation{});
        QCOMPARE(changed.size(), 0);
    }
};

QTEST_GUILESS_MAIN(MessengerBlocTest)
#include "messenger_bloc_test.moc"
