/*
 * Drives the messenger bloc against a local test server and checks catching up through the sync
 * cursor, connecting, changing accounts and recovering from a lost connection. A test prepares the
 * server, builds its own rig, stores a starting cursor where the run needs one, adds events and
 * then reads the outcome from the server's journal, the bloc and the cursor store. The server
 * fixture is shared and reset before each test. Because the work is asynchronous, expected results
 * are mostly polled with the QTRY macros, while checks that nothing more happens often follow a
 * short fixed wait.
 */
#include "app/core/testing/wait.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

using namespace zorva;
using namespace zorva::testing;

namespace {

// The outcome may hold no value, and the value may hold no cursor. Both come back as none, so this
// cannot tell an unsuccessful read from an empty store.
std::optional<QString> storedCursor(MessengerRig& r)
{
    const Outcome<std::optional<QString>> o = run(r.cursors.read());
    return o.value ? *o.value : std::nullopt;
}

// The write runs detached, so the helper polls until the cursor reads back; otherwise a sync could
// start before it is stored. A failed QTRY_COMPARE returns only from this helper: the test is
// marked failed but its body goes on.
void storeCursor(MessengerRig& r, const QString& cursor)
{
    startDetached(r.cursors.write(cursor), QStringLiteral("[test]"));
    QTRY_COMPARE(storedCursor(r), std::optional<QString>(cursor));
}

QJsonObject page(const QJsonValue& nextCursor, bool hasMore, const QJsonArray& messages = {})
{
    QJsonObject p{{"messages", messages}, {"hasMore", hasMore}};
    // An undefined value leaves the key out of the answer altogether, whereas a JSON null would be
    // sent as null.
    if (!nextCursor.isUndefined())
        p.insert("nextCursor", nextCursor);
    return p;
}

}  // namespace

// Holds a notification back until the test opens it. Its signal is a public one: a queued timer's
// timeout, a private signal, reaches an awaiting coroutine through a null reference.
class SyncNotificationGate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

class MessengerSyncTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;

    // The cursor of each sync request, "" for none.
    QStringList syncCursors()
    {
        QStringList out;
        for (const QJsonValue& e : fx_.server.journal("/messenger/sync"))
            out << QUrlQuery(e.toObject().value("query").toString()).queryItemValue("cursor");
        return out;
    }

private slots:
    // When this check fails, Qt Test skips the test functions, so a server that did not start
    // shows up once with its own error text.
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    // Runs before each test function, which is skipped if the reset fails.
    void init() { QVERIFY(fx_.reset()); }

    void connectingRunsItsStepsOnceEach()
    {
        auto r = fx_.rig(fx_.me);
        QVERIFY(fx_.connect(*r, fx_.me));
        QTRY_VERIFY(!fx_.server.journal("/messenger/contacts/requests").isEmpty());
        QTRY_VERIFY(!fx_.server.journal("/voice/call-history").isEmpty());
        QTRY_VERIFY(!fx_.server.journal("/messenger/conversations").isEmpty());
        // One "/messenger" connection with the token as its auth.
        const QJsonArray sockets = fx_.server.sockets();
        QCOMPARE(sockets.size(), 1);
        QCOMPARE(sockets.first().toObject().value("userId").toString(), fx_.me.userId);
        // The connect and the socket's first "connect" each reconcile.
        QTRY_COMPARE(r->reconciles, 2);
        QCOMPARE(r->bloc->state().currentUserId, std::optional<QString>(fx_.me.userId));
        QVERIFY(r->bloc->state().isConnected);
    }

    // With no stored cursor, the run sends an empty one and takes only the position from the
    // answer: the conversation seeded on the server brings no messages into the bloc.
    void aFreshInstallOnlyStoresTheCursor()
    {
        const QString c = seedConversation(fx_.server, {fx_.me.userId, "u-x"}, 3, "u-x");
        auto r = fx_.rig(fx_.me);
        r->bloc->add(SyncMessagesRequested{});
        // The journal is part of the condition because "not in flight" alone would also hold
        // before the run has begun.
        QTRY_VERIFY(!r->bloc->syncInFlight() && !fx_.server.journal("/messenger/sync").isEmpty());
        QCOMPARE(syncCursors(), QStringList{""});
        QTRY_VERIFY(storedCursor(*r).has_value());
        QVERIFY(r->bloc->messages(c).empty());
    }

    void aRunStopsAfterTenPagesAndFollowsTheCursor()
    {
        QList<DevServer::ScriptedAnswer> answers;
        // Every answer promises more, so only the page limit can end the run. The eleventh is
        // there to be left over: a run that went on would show up as one more request, with cursor
        // c10.
        for (int i = 1; i <= 11; ++i)
            answers << DevServer::ScriptedAnswer{200, page(QString("c%1").arg(i), true)};
        fx_.server.scriptAnswers("/messenger/sync", answers, "GET");
        auto r = fx_.rig(fx_.me);
        storeCursor(*r, "c0");
        r->bloc->add(SyncMessagesRequested{});
        r->bloc->add(SyncMessagesRequested{});  // dropped: one run at a time
        QTRY_VERIFY(!r->bloc->syncInFlight());
        QTRY_COMPARE(syncCursors().size(), 10);
        // Leaves time for a request too many, from an eleventh page or from the second event,
        // before the exact list is compared.
        QTest::qWait(50);
        QCOMPARE(syncCursors(), (QStringList{"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"}));
        // The first request sends c0 and receives c1, the tenth sends c9 and receives c10, so c10
        // is what the next run would start from.
        QCOMPARE(storedCursor(*r), std::optional<QString>("c10"));
    }

    void aPageWithoutCursorRepeatsTheCursorAndMessagesArrive()
    {
        const QString c = seedConversation(fx_.server, {fx_.me.userId, "u-x"});
        const QJsonObject m{{"id", "s1"},
                            {"conversationId", c},
                            {"senderId", "u-x"},
                            {"content", "caught up"},
                            {"sentAt", "2026-01-01T10:00:00.000Z"}};
        // The first answer has more to give but names no cursor, so the second request has to
        // repeat c0. The second answer says there is no more, which ends the run after two
        // requests.
        fx_.server.scriptAnswers("/messenger/sync",
                                 {DevServer::ScriptedAnswer{200, page(QJsonValue::Undefined, true, {m})},
                                  DevServer::ScriptedAnswer{200, page("c1", false)}},
                                 "GET");
        auto r = fx_.rig(fx_.me);
        storeCursor(*r, "c0");
        r->bloc->add(SyncMessagesRequested{});
        QTRY_COMPARE(syncCursors(), (QStringList{"c0", "c0"}));
        QTRY_COMPARE(r->bloc->messages(c).size(), size_t(1));
        QCOMPARE(r->bloc->messages(c).front().content, QStringLiteral("caught up"));
    }

    // The cursor passes a page only after its messages are in the list and their notifications
    // are shown: a crash before that catches the same page up again, notifications included.
    void aPageCursorIsStoredAfterItsNotificationsAreShown()
    {
        const QString c = seedConversation(fx_.server, {fx_.me.userId, "u-x"});
        const QJsonObject m{{"id", "s1"},
                            {"conversationId", c},
                            {"senderId", "u-x"},
                            {"content", "while away"},
                            {"sentAt", "2026-01-01T10:00:00.000Z"}};
        fx_.server.scriptAnswers("/messenger/sync", {DevServer::ScriptedAnswer{200, page("c1", false, {m})}}, "GET");
        auto r = fx_.rig(fx_.me);
        storeCursor(*r, "c0");
        SyncNotificationGate shown;
        // Counts how often a notification was asked for, which tells the test when the run has
        // reached the point where it must wait.
        int asked = 0;
        // The coroutine stays suspended until the gate's signal. Its captures live in the lambda
        // object, not in the coroutine, so the lambda has to stay stored in `showing` until then.
        r->desktop.showing = [&]() -> QCoro::Task<> {
            ++asked;
            co_await qCoro(&shown, &SyncNotificationGate::opened);
        };
        r->bloc->add(SyncMessagesRequested{});
        QTRY_COMPARE(asked, 1);
        // Compared at once, without polling: the message has to be in the list by the time its
        // notification is requested.
        QCOMPARE(r->bloc->messages(c).size(), size_t(1));
        // The notification is on its way (the desktop service answers later): the cursor waits.
        QTest::qWait(100);
        QCOMPARE(storedCursor(*r), std::optional<QString>("c0"));
        // Queued, so the signal is emitted from the event loop while the next check polls, not
        // from within this call.
        QMetaObject::invokeMethod(&shown, &SyncNotificationGate::opened, Qt::QueuedConnection);
        QTRY_COMPARE(storedCursor(*r), std::optional<QString>("c1"));
        QCOMPARE(r->desktop.payloads, QStringList{"chat:" + c});
    }

    void aFailedPageKeepsWhatEarlierPagesStored()
    {
        // The first page moves the cursor from c0 to c1 and promises more; the second request gets
        // a server error. What was stored stays at c1, so a later run need not repeat the first
        // page.
        fx_.server.scriptAnswers("/messenger/sync",
                                 {DevServer::ScriptedAnswer{200, page("c1", true)},
                                  DevServer::ScriptedAnswer{500, QJsonObject{{"message", "down"}}}},
                                 "GET");
        auto r = fx_.rig(fx_.me);
        storeCursor(*r, "c0");
        r->bloc->add(SyncMessagesRequested{});
        QTRY_COMPARE(syncCursors().size(), 2);
        QTRY_VERIFY(!r->bloc->syncInFlight());
        QCOMPARE(storedCursor(*r), std::optional<QString>("c1"));
    }

    void resumeCatchesUpOnlyWhenConnectedAndNeverTwice()
    {
        auto r = fx_.rig(fx_.me);
        // Becoming active before any connection must not send a sync request; the wait gives a
        // wrong one time to arrive.
        r->bloc->didChangeAppLifecycleState(Qt::ApplicationActive);
        QTest::qWait(50);
        QVERIFY(fx_.server.journal("/messenger/sync").isEmpty());
        QVERIFY(fx_.connect(*r, fx_.me));
        QTRY_VERIFY(!r->bloc->syncInFlight() && !fx_.server.journal("/messenger/sync").isEmpty());
        // Lets both reconciles of the connect finish, so that the count at the end starts from a
        // known 2.
        QTRY_COMPARE(r->reconciles, 2);
        fx_.server.clearJournal();
        // A slow answer keeps the first run in flight while the app goes inactive and active
        // again; with a quick one the second resume could rightly start a run of its own.
        fx_.server.delay("/messenger/sync", 300, 1, "GET");
        r->bloc->didChangeAppLifecycleState(Qt::ApplicationActive);
        r->bloc->didChangeAppLifecycleState(Qt::ApplicationInactive);
        r->bloc->didChangeAppLifecycleState(Qt::ApplicationActive);
        QTRY_VERIFY(!r->bloc->syncInFlight());
        QTest::qWait(50);
        QCOMPARE(fx_.server.journal("/messenger/sync").size(), 1);
        // Up from 2 by two activations. The second one still reconciles although its sync request
        // is dropped.
        QCOMPARE(r->reconciles, 4);
    }

    void signOutForgetsTheAccount()
    {
        const QString c = seedConversation(fx_.server, {fx_.me.userId, "u-x"});
        auto r = fx_.rig(fx_.me);
        QVERIFY(fx_.connect(*r, fx_.me));
        QTRY_COMPARE(r->bloc->conversations().size(), size_t(1));
        r->bloc->add(OpenConversation{c});
        QTRY_COMPARE(r->source.joinedConversations(), QStringList{c});
        // Puts something in the queue, so that the empty queue checked after signing out means it
        // was cleared.
        r->queue.enqueue("temp_q", "hi", c, fx_.clock.now());

        r->bloc->add(DisconnectMessenger{});
        // These checks do not poll: signing out has to take effect before `add` returns.
        QVERIFY(!r->repo.isSocketConnected());
        QCOMPARE(r->bloc->state().isConnected, false);
        QVERIFY(!r->bloc->state().currentUserId);
        QVERIFY(r->bloc->conversations().empty());
        QVERIFY(r->source.joinedConversations().isEmpty());
        QCOMPARE(r->queue.size(), 0);

        // The next account joins nothing of the previous one.
        const DevServer::Tokens other = fx_.server.mintTokens({}, QJsonObject{{"username", "next"}});
        fx_.server.clearJournal();
        r->signIn(other.accessToken);
        QVERIFY(fx_.connect(*r, other));
        // A join left over from the previous account would go out around the connect, so it gets
        // time to appear before its absence is checked.
        QTest::qWait(100);
        QVERIFY(socketEvents(fx_.server, "join").isEmpty());
    }

    void anotherAccountStartsFromNothing()
    {
        const QString c = seedConversation(fx_.server, {fx_.me.userId, "u-x"});
        auto r = fx_.rig(fx_.me);
        QVERIFY(fx_.connect(*r, fx_.me));
        QTRY_COMPARE(r->bloc->conversations().size(), size_t(1));
        r->bloc->add(OpenConversation{c});
        QTRY_COMPARE(r->source.joinedConversations(), QStringList{c});
        const DevServer::Tokens other = fx_.server.mintTokens({}, QJsonObject{{"username", "next"}});
        // There is no DisconnectMessenger in between: the connect event itself must notice the
        // different user id and drop the old lists, and the next two checks expect that at once.
        r->signIn(other.accessToken);
        r->bloc->add(ConnectMessenger{other.userId});
        QVERIFY(r->bloc->conversations().empty());
        QVERIFY(r->source.joinedConversations().isEmpty());
        QTRY_COMPARE(r->bloc->state().currentUserId, std::optional<QString>(other.userId));
        // The same account again keeps what it has.
        const auto revision = r->bloc->state().conversationsRevision;
        // The list is empty here either way, so its size would show nothing. MessengerStore::clear
        // raises the revision even when there is nothing to forget, which makes the revision
        // reveal a second wipe.
        r->bloc->add(ConnectMessenger{other.userId});
        QCOMPARE(r->bloc->state().conversationsRevision, revision);
    }

    void aTransportLossRecoversJoinsResendsAndSyncs()
    {
        const QString a = seedConversation(fx_.server, {fx_.me.userId, "u-x"});
        const QString b = seedConversation(fx_.server, {fx_.me.userId, "u-y"});
        auto r = fx_.rig(fx_.me);
        QVERIFY(fx_.connect(*r, fx_.me));
        // Opened in the reverse of the seeding order, so the expected b, a can only come from the
        // order of opening.
        r->bloc->add(OpenConversation{b});
        r->bloc->add(OpenConversation{a});
        QTRY_COMPARE(r->source.joinedConversations(), (QStringList{b, a}));
        QTRY_VERIFY(!r->bloc->syncInFlight());
        QTRY_COMPARE(r->reconciles, 2);

        fx_.server.request("POST", "/__test__/sockets/kill", QJsonObject{{"userId", fx_.me.userId}});
        QTRY_VERIFY(!r->repo.isSocketConnected());
        // Written while the connection is down: they wait, in order.
        r->bloc->add(SendMessage{.conversationId = a, .content = "one"});
        r->bloc->add(SendMessage{.conversationId = b, .content = "two"});
        // Emptied after the loss, so the sync request awaited further down has to come from the
        // reconnect and not from the first connect.
        fx_.server.clearJournal();
        // Each round moves the test clock by one second and gives the event loop 50 ms of real
        // time. That allows up to 40 seconds of reconnect delay for about 2 seconds of waiting.
        for (int i = 0; i < 40 && !r->repo.isSocketConnected(); ++i) {
            fx_.clock.advance(std::chrono::milliseconds(1000));
            QTest::qWait(50);
        }
        QTRY_VERIFY(r->repo.isSocketConnected());
        QTRY_COMPARE(socketEvents(fx_.server, "message").size(), 2);
        QStringList joins;
        for (const QJsonObject& j : socketEvents(fx_.server, "join"))
            joins << j.value("conversationId").toString();
        // Only the first two joins are compared: the open conversations are joined again in the
        // order they were opened.
        QCOMPARE(joins.mid(0, 2), (QStringList{b, a}));
        QStringList temps;
        for (const QJsonObject& m : socketEvents(fx_.server, "message"))
            temps << m.value("clientTempId").toString();
        QStringList sorted = temps;
        sorted.sort();
        // Relies on temp ids sorting in the order they were made, so an already sorted list means
        // "one" was sent before "two".
        QCOMPARE(temps, sorted);
        QTRY_VERIFY(!fx_.server.journal("/messenger/sync").isEmpty());
        // One more than before the loss: the reconnect reconciles once, where the first connect
        // did so twice.
        QTRY_COMPARE(r->reconciles, 3);
        QTRY_VERIFY(r->pending.getAll().isEmpty());
    }
};

// Starts a QCoreApplication, so the tests have an event loop but need no display. The moc include
// after it is required because classes with Q_OBJECT are defined in a source file.
QTEST_GUILESS_MAIN(MessengerSyncTest)
#include "messenger_sync_test.moc"
