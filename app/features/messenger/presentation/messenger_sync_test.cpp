/*
 * Exercises catching up, reconnecting and changing accounts by running a messenger rig against a
 * local development server. A test seeds or scripts the server, adds events to the rig's bloc,
 * then compares the server's journal with the bloc's state and the stored cursor. The server, the
 * clock and the box store are shared by the tests, so init() resets the server and the stored
 * files before each one. Work is asynchronous, hence the polling QTRY checks; short fixed waits
 * give unwanted requests time to show up.
 */
#include "app/core/testing/dev_server.h"
#include "app/core/testing/wait.h"
#include "app/features/messenger/presentation/messenger_test_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Created on first use and kept for the whole run; init() closes it and points it at an emptied
// directory between tests.
BoxStore& testBoxes()
{
    static BoxStore boxes;
    return boxes;
}

std::optional<QString> storedCursor(MessengerRig& r)
{
    const Outcome<std::optional<QString>> o = run(r.cursors.read());
    // Two optionals are nested: the outer says whether the read gave a value, the inner whether a
    // cursor is stored. Both empty cases come out as nullopt, so a failed read looks like no
    // cursor.
    return o.value ? *o.value : std::nullopt;
}

// The write is started without waiting for it, so the cursor is read back until it matches; a sync
// begun earlier could miss it.
void storeCursor(MessengerRig& r, const QString& cursor)
{
    startDetached(r.cursors.write(cursor), QStringLiteral("[test]"));
    QTRY_COMPARE(storedCursor(r), std::optional<QString>(cursor));
}

QJsonObject page(const QJsonValue& nextCursor, bool hasMore, const QJsonArray& messages = {})
{
    QJsonObject p{{"messages", messages}, {"hasMore", hasMore}};
    // Undefined leaves the key out of the answer altogether, while a JSON null would be sent as a
    // value.
    if (!nextCursor.isUndefined())
        p.insert("nextCursor", nextCursor);
    return p;
}

}  // namespace

class MessengerSyncTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    DevServer server_;
    FakeClock clock_;
    DevServer::Tokens me_;

    // The rig is signed in but not connected, so a test can sync without a socket or choose when
    // to connect.
    std::unique_ptr<MessengerRig> rig(const DevServer::Tokens& who)
    {
        auto r = std::make_unique<MessengerRig>(server_.baseUrl().toString(), clock_, testBoxes());
        r->signIn(who.accessToken, who.refreshToken);
        return r;
    }

    // Waits for the socket only. The sync and reconciles that connecting sets off may still be
    // running, so tests that count them wait again. Inside this class the name hides
    // QObject::connect.
    void connect(MessengerRig& r, const DevServer::Tokens& who)
    {
        r.bloc->add(ConnectMessenger{who.accessToken, who.userId});
        QTRY_VERIFY(r.repo.isSocketConnected());
    }

    // The cursor of each sync request, "" for none.
    QStringList syncCursors()
    {
        QStringList out;
        for (const QJsonValue& e : server_.journal("/messenger/sync"))
            out << QUrlQuery(e.toObject().value("query").toString()).queryItemValue("cursor");
        return out;
    }

    // The conversation is seeded first because the messages need the id the server gives it. With
    // `messages` = 3 the contents are m0, m1 and m2, all sent by `from`.
    QString seedConversation(const QStringList& members, int messages = 0, const QString& from = {})
    {
        QJsonArray ids;
        for (const QString& m : members)
            ids.append(m);
        QJsonArray list;
        const QJsonObject seeded =
            server_
                .request("POST", "/__test__/messenger/seed",
                         QJsonObject{{"conversations", QJsonArray{QJsonObject{{"participantIds", ids}}}}})
                .json();
        const QString c = seeded.value("conversations")[0].toString();
        for (int i = 0; i < messages; ++i)
            list.append(QJsonObject{{"conversationId", c}, {"senderId", from}, {"content", QString("m%1").arg(i)}});
        if (messages)
            server_.request("POST", "/__test__/messenger/seed", QJsonObject{{"messages", list}});
        return c;
    }

    // Gives the data of each journalled socket event with this name, in journal order, which the
    // reconnect test relies on.
    QList<QJsonObject> socketEvents(const QString& name)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& e : server_.journal({}, QStringLiteral("socket")))
            if (e.toObject().value("event").toString() == name)
                out << e.toObject().value("data").toObject();
        return out;
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    // The order matters: the boxes are closed before their files are deleted, and the directory
    // exists again before the store is pointed at it. The wait lets the previous test's sockets go
    // before the server is reset, and the account is taken after the reset.
    void init()
    {
        testBoxes().closeAll();
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        testBoxes().setDirectory(dir_.path());
        MessengerCacheService::init(testBoxes());
        QTRY_VERIFY(server_.request("GET", "/__test__/sockets").json().value("sockets").toArray().isEmpty());
        server_.reset();
        me_ = server_.demo();
    }

    void connectingRunsItsStepsOnceEach()
    {
        auto r = rig(me_);
        connect(*r, me_);
        // The three requests may come in any order, so each is awaited by itself.
        QTRY_VERIFY(!server_.journal("/messenger/contacts/requests").isEmpty());
        QTRY_VERIFY(!server_.journal("/voice/call-history").isEmpty());
        QTRY_VERIFY(!server_.journal("/messenger/conversations").isEmpty());
        // One "/messenger" connection with the token as its auth.
        const QJsonArray sockets = server_.request("GET", "/__test__/sockets").json().value("sockets").toArray();
        QCOMPARE(sockets.size(), 1);
        QCOMPARE(sockets.first().toObject().value("userId").toString(), me_.userId);
        // The connect and the socket's first "connect" each reconcile.
        QTRY_COMPARE(r->reconciles, 2);
        QCOMPARE(r->bloc->state().currentUserId, std::optional<QString>(me_.userId));
        QVERIFY(r->bloc->state().isConnected);
    }

    void aFreshInstallOnlyStoresTheCursor()
    {
        const QString c = seedConversation({me_.userId, "u-x"}, 3, "u-x");
        auto r = rig(me_);
        r->bloc->add(SyncMessagesRequested{});
        // "Not in flight" is also true before a run has begun, so the journal must show a request
        // as well.
        QTRY_VERIFY(!r->bloc->syncInFlight() && !server_.journal("/messenger/sync").isEmpty());
        QCOMPARE(syncCursors(), QStringList{""});
        QTRY_VERIFY(storedCursor(*r).has_value());
        // The three seeded messages stay out of the bloc: without a stored cursor the run saves
        // only a starting point.
        QVERIFY(r->bloc->messages(c).empty());
    }

    // Eleven answers, all promising more, are ready. Request one sends c0 and gets c1, request ten
    // sends c9 and gets c10, so c10 is stored and the eleventh answer stays unused.
    void aRunStopsAfterTenPagesAndFollowsTheCursor()
    {
        QList<DevServer::ScriptedAnswer> answers;
        for (int i = 1; i <= 11; ++i)
            answers << DevServer::ScriptedAnswer{200, page(QString("c%1").arg(i), true)};
        server_.scriptAnswers("/messenger/sync", answers, "GET");
        auto r = rig(me_);
        storeCursor(*r, "c0");
        r->bloc->add(SyncMessagesRequested{});
        r->bloc->add(SyncMessagesRequested{});  // dropped: one run at a time
        QTRY_VERIFY(!r->bloc->syncInFlight());
        QTRY_COMPARE(syncCursors().size(), 10);
        // Leaves time for an eleventh request, which the exact list below would then catch.
        QTest::qWait(50);
        QCOMPARE(syncCursors(), (QStringList{"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"}));
        QCOMPARE(storedCursor(*r), std::optional<QString>("c10"));
    }

    // The first page says there is more but names no next cursor, so the second request must send
    // c0 again. The message exists only in the scripted page, so finding it in the bloc shows that
    // it came through the sync.
    void aPageWithoutCursorRepeatsTheCursorAndMessagesArrive()
    {
        const QString c = seedConversation({me_.userId, "u-x"});
        const QJsonObject m{{"id", "s1"},
                            {"conversationId", c},
                            {"senderId", "u-x"},
                            {"content", "caught up"},
                            {"sentAt", "2026-01-01T10:00:00.000Z"}};
        server_.scriptAnswers("/messenger/sync",
                              {DevServer::ScriptedAnswer{200, page(QJsonValue::Undefined, true, {m})},
                               DevServer::ScriptedAnswer{200, page("c1", false)}},
                              "GET");
        auto r = rig(me_);
        storeCursor(*r, "c0");
        r->bloc->add(SyncMessagesRequested{});
        QTRY_COMPARE(syncCursors(), (QStringList{"c0", "c0"}));
        QTRY_COMPARE(r->bloc->messages(c).size(), size_t(1));
        QCOMPARE(r->bloc->messages(c).front().content, QStringLiteral("caught up"));
    }

    // The first page moves the cursor from c0 to c1 and the second fails with 500. Finding c1
    // afterwards shows that the cursor is saved page by page, not at the end of a run.
    void aFailedPageKeepsWhatEarlierPagesStored()
    {
        server_.scriptAnswers("/messenger/sync",
                              {DevServer::ScriptedAnswer{200, page("c1", true)},
                               DevServer::ScriptedAnswer{500, QJsonObject{{"message", "down"}}}},
                              "GET");
        auto r = rig(me_);
        storeCursor(*r, "c0");
        r->bloc->add(SyncMessagesRequested{});
        QTRY_COMPARE(syncCursors().size(), 2);
        QTRY_VERIFY(!r->bloc->syncInFlight());
        QCOMPARE(storedCursor(*r), std::optional<QString>("c1"));
    }

    void resumeCatchesUpOnlyWhenConnectedAndNeverTwice()
    {
        auto r = rig(me_);
        // Becoming active without a connection must cause no sync request.
        r->bloc->didChangeAppLifecycleState(Qt::ApplicationActive);
        QTest::qWait(50);
        QVERIFY(server_.journal("/messenger/sync").isEmpty());
        connect(*r, me_);
        QTRY_VERIFY(!r->bloc->syncInFlight() && !server_.journal("/messenger/sync").isEmpty());
        QTRY_COMPARE(r->reconciles, 2);
        server_.clearJournal();
        // The slow answer keeps the first resume's sync in flight while the second resume arrives.
        server_.delay("/messenger/sync", 300, 1, "GET");
        r->bloc->didChangeAppLifecycleState(Qt::ApplicationActive);
        r->bloc->didChangeAppLifecycleState(Qt::ApplicationInactive);
        r->bloc->didChangeAppLifecycleState(Qt::ApplicationActive);
        QTRY_VERIFY(!r->bloc->syncInFlight());
        QTest::qWait(50);
        QCOMPARE(server_.journal("/messenger/sync").size(), 1);
        // Connecting made two reconciles and each of the two resumes adds one, although they share
        // a single sync request.
        QCOMPARE(r->reconciles, 4);
    }

    void signOutForgetsTheAccount()
    {
        const QString c = seedConversation({me_.userId, "u-x"});
        auto r = rig(me_);
        connect(*r, me_);
        QTRY_COMPARE(r->bloc->conversations().size(), size_t(1));
        r->bloc->add(OpenConversation{c});
        QTRY_COMPARE(r->source.joinedConversations(), QStringList{c});
        // Puts an unsent message in the queue, so that the check for size 0 below proves
        // something.
        r->queue.enqueue("temp_q", "hi", c, clock_.now());

        r->bloc->add(DisconnectMessenger{});
        // These checks do not poll, so the disconnect has to take effect before `add` returns.
        QVERIFY(!r->repo.isSocketConnected());
        QCOMPARE(r->bloc->state().isConnected, false);
        QVERIFY(!r->bloc->state().currentUserId);
        QVERIFY(r->bloc->conversations().empty());
        QVERIFY(r->source.joinedConversations().isEmpty());
        QCOMPARE(r->queue.size(), 0);

        // The next account joins nothing of the previous one.
        const DevServer::Tokens other = server_.mintTokens({}, QJsonObject{{"username", "next"}});
        // Joins of the first account are dropped from the journal, so any join found below belongs
        // to the second.
        server_.clearJournal();
        r->signIn(other.accessToken);
        connect(*r, other);
        QTest::qWait(100);
        QVERIFY(socketEvents("join").isEmpty());
    }

    // Here the account changes without a disconnect in between: connecting with another user id
    // must itself clear the old data. The lists are checked at once, while the new user id may
    // arrive later.
    void anotherAccountStartsFromNothing()
    {
        const QString c = seedConversation({me_.userId, "u-x"});
        auto r = rig(me_);
        connect(*r, me_);
        QTRY_COMPARE(r->bloc->conversations().size(), size_t(1));
        r->bloc->add(OpenConversation{c});
        QTRY_COMPARE(r->source.joinedConversations(), QStringList{c});
        const DevServer::Tokens other = server_.mintTokens({}, QJsonObject{{"username", "next"}});
        r->signIn(other.accessToken);
        r->bloc->add(ConnectMessenger{other.accessToken, other.userId});
        QVERIFY(r->bloc->conversations().empty());
        QVERIFY(r->source.joinedConversations().isEmpty());
        QTRY_COMPARE(r->bloc->state().currentUserId, std::optional<QString>(other.userId));
        // The same account again keeps what it has.
        const auto revision = r->bloc->state().conversationsRevision;
        r->bloc->add(ConnectMessenger{other.accessToken, other.userId});
        // An unchanged revision shows that the repeated connect neither cleared nor replaced the
        // conversation list.
        QCOMPARE(r->bloc->state().conversationsRevision, revision);
    }

    // Opening b before a makes the expected join order differ from the order of creation, so the
    // rejoin must follow the order of opening.
    void aTransportLossRecoversJoinsResendsAndSyncs()
    {
        const QString a = seedConversation({me_.userId, "u-x"});
        const QString b = seedConversation({me_.userId, "u-y"});
        auto r = rig(me_);
        connect(*r, me_);
        r->bloc->add(OpenConversation{b});
        r->bloc->add(OpenConversation{a});
        QTRY_COMPARE(r->source.joinedConversations(), (QStringList{b, a}));
        QTRY_VERIFY(!r->bloc->syncInFlight());
        // Lets the work of the first connect finish, so the count of 3 below stands for the
        // reconnect alone.
        QTRY_COMPARE(r->reconciles, 2);

        server_.request("POST", "/__test__/sockets/kill", QJsonObject{{"userId", me_.userId}});
        QTRY_VERIFY(!r->repo.isSocketConnected());
        // Written while the connection is down: they wait, in order.
        r->bloc->add(SendMessage{.conversationId = a, .content = "one"});
        r->bloc->add(SendMessage{.conversationId = b, .content = "two"});
        // Clears the joins and syncs from before the loss; what is journalled from here on belongs
        // to the recovery.
        server_.clearJournal();
        // Each turn moves the fake clock on by one second and gives the event loop 50 real
        // milliseconds, so up to 40 seconds of retry delay pass in about two.
        for (int i = 0; i < 40 && !r->repo.isSocketConnected(); ++i) {
            clock_.advance(std::chrono::milliseconds(1000));
            QTest::qWait(50);
        }
        QTRY_VERIFY(r->repo.isSocketConnected());
        QTRY_COMPARE(socketEvents("message").size(), 2);
        QStringList joins;
        for (const QJsonObject& j : socketEvents("join"))
            joins << j.value("conversationId").toString();
        // Only the first two joins are compared, so further ones would not fail the test.
        QCOMPARE(joins.mid(0, 2), (QStringList{b, a}));
        QStringList temps;
        for (const QJsonObject& m : socketEvents("message"))
            temps << m.value("clientTempId").toString();
        QStringList sorted = temps;
        sorted.sort();
        // The temporary ids must reach the server in ascending order; a sorted copy serves as the
        // reference, as the ids are not known beforehand.
        QCOMPARE(temps, sorted);
        QTRY_VERIFY(!server_.journal("/messenger/sync").isEmpty());
        QTRY_COMPARE(r->reconciles, 3);
        // The pending store has to empty too, so that the delivered messages no longer wait to be
        // sent.
        QTRY_VERIFY(r->pending.getAll().isEmpty());
    }
};

QTEST_GUILESS_MAIN(MessengerSyncTest)
#include "messenger_sync_test.moc"
