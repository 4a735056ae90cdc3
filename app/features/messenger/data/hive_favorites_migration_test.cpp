/*
 * Runs the favorites migration against a test server, and separately checks which conversations
 * filterRecipients offers. A migration test fills the local box, builds a signed-in client with
 * its own migration service, starts the run and waits for its outcome. It then looks at three
 * places: the messages that reached the server, the box, and the done flag in the secure store.
 * Boxes, clock and server belong to one fixture, which is reset before each test. The recipient
 * tests need no server data and work on lists built by hand.
 */
#include "app/core/testing/log_capture.h"
#include "app/core/testing/wait.h"
#include "app/features/messenger/data/hive_favorites_migration_service.h"
#include "app/features/messenger/domain/recipient_filter.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"

#include <QJsonArray>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Spelled out instead of taken from kBoxName, so a changed constant, which would miss boxes
// already on disk, makes these tests fail.
const QString kBox = QStringLiteral("saved_messages");

// Without a role the conversation has myRole unset, which is not the same as an empty text.
ConversationEntity migratedConversation(const QString& id, const QString& type, const std::optional<QString>& role = {})
{
    ConversationEntity c;
    c.id = id;
    c.type = type;
    c.myRole = role;
    return c;
}

}  // namespace

class HiveFavoritesMigrationTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;

    // The order of the members matters: they are destroyed from the last to the first, and the
    // migration holds references into the rig, so the rig must come first.
    struct Setup {
        std::unique_ptr<MessengerRig> rig;
        std::unique_ptr<HiveFavoritesMigrationService> migration;
        Outcome<bool> outcome;
    };

    // An empty address means the fixture's own server. The client is signed in but its socket is
    // not connected; a test that needs it calls the fixture's connect.
    std::unique_ptr<Setup> setup(const QString& baseUrl = {})
    {
        auto s = std::make_unique<Setup>();
        s->rig = std::make_unique<MessengerRig>(baseUrl.isEmpty() ? fx_.server.baseUrl().toString() : baseUrl,
                                                fx_.clock, fx_.boxes);
        s->rig->signIn(fx_.me.accessToken, fx_.me.refreshToken);
        s->migration =
            std::make_unique<HiveFavoritesMigrationService>(s->rig->repo, s->rig->secure, fx_.boxes, fx_.clock);
        return s;
    }

    void start(Setup& s)
    {
        // Outcome needs a value while runOnce gives none, so the wrapper returns true. The service
        // is passed as a parameter and not captured: a coroutine copies its parameters into its
        // frame, but captures would die with the lambda.
        auto wrap = [](HiveFavoritesMigrationService* m) -> QCoro::Task<bool> {
            co_await m->runOnce();
            co_return true;
        };
        zorva::testing::start(wrap(s.migration.get()), s.outcome);
    }

    // Closes the box after filling it, so the migration starts from a closed box and has to open
    // it itself.
    void legacyBox(const QList<QPair<QString, QJsonValue>>& entries)
    {
        Box& box = fx_.boxes.openBox(kBox);
        for (const auto& [key, value] : entries)
            box.put(key, value);
        fx_.boxes.closeBox(kBox);
    }

private slots:
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    void init() { QVERIFY(fx_.reset()); }

    // The flag wins over an existing box: with "true" stored, the run ends before it touches the
    // box or asks for the conversation.
    void aDoneFlagLeavesEverythingAlone()
    {
        legacyBox({{"a", QJsonObject{{"content", "x"}}}});
        auto s = setup();
        s->rig->secureStore.entries.insert("saved_migrated_v1", "true");
        start(*s);
        QVERIFY(waitFor(s->outcome));
        QVERIFY(fx_.boxes.boxExists(kBox));
        QVERIFY(!fx_.boxes.isBoxOpen(kBox));
        QVERIFY(fx_.server.journal("/messenger/saved").isEmpty());
    }

    // With neither box nor flag, the run stores the flag without a single request for the saved
    // conversation.
    void withoutABoxOnlyTheFlagIsSet()
    {
        auto s = setup();
        start(*s);
        QVERIFY(waitFor(s->outcome));
        QCOMPARE(s->rig->secureStore.entries.value("saved_migrated_v1"), QStringLiteral("true"));
        QVERIFY(fx_.server.journal("/messenger/saved").isEmpty());
    }

    void anEmptyBoxIsDeletedWithoutARequest()
    {
        // Opening and closing is enough to create a box that exists but holds nothing.
        fx_.boxes.openBox(kBox);
        fx_.boxes.closeBox(kBox);
        auto s = setup();
        start(*s);
        QVERIFY(waitFor(s->outcome));
        QVERIFY(!fx_.boxes.boxExists(kBox));
        QCOMPARE(s->rig->secureStore.entries.value("saved_migrated_v1"), QStringLiteral("true"));
        QVERIFY(fx_.server.journal("/messenger/saved").isEmpty());
    }

    void entriesGoOldestFirstAndTheBoxGoesAfterTheLastAcknowledgement()
    {
        // The later message is stored first, so the expected order can only come from "savedAt".
        // The other entry also carries the file fields, to show that they travel along.
        legacyBox({{"k1", QJsonObject{{"content", "second"}, {"savedAt", "2026-01-02T09:00:00.000Z"}}},
                   {"k2",
                    QJsonObject{{"content", "first"},
                                {"savedAt", "2026-01-01T09:00:00.000Z"},
                                {"fileUrl", "https://f/x.pdf"},
                                {"fileName", "x.pdf"},
                                {"fileSize", 10.7},
                                {"fileType", "document"}}}});
        auto s = setup();
        // Offline at start: the entries wait for the connection.
        start(*s);
        // The conversation is requested over HTTP before the wait for the socket, so this one
        // request appears while the client is still offline.
        QTRY_COMPARE(fx_.server.journal("/messenger/saved").size(), 1);
        // Gives a message sent too early the time to show up; without the pause the next check
        // could pass by luck.
        QTest::qWait(50);
        QVERIFY(socketEvents(fx_.server, "message").isEmpty());
        QVERIFY(!s->outcome.done);

        // Connecting makes the repository report a reconnect, which releases the waiting run.
        QVERIFY(fx_.connect(*s->rig, fx_.me));
        QVERIFY(waitFor(s->outcome));
        const QList<QJsonObject> sent = socketEvents(fx_.server, "message");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].value("content").toString(), QStringLiteral("first"));
        // The stored size 10.7 arrives as 10, since the service cuts off the fraction.
        QCOMPARE(sent[0].value("fileSize").toInteger(), 10);
        QCOMPARE(sent[0].value("fileName").toString(), QStringLiteral("x.pdf"));
        QVERIFY(sent[0].value("clientTempId").toString().startsWith("temp_"));
        QCOMPARE(sent[1].value("content").toString(), QStringLiteral("second"));
        QVERIFY(!fx_.boxes.boxExists(kBox));
        QCOMPARE(s->rig->secureStore.entries.value("saved_migrated_v1"), QStringLiteral("true"));
    }

    // Two runs over one box: the first moves "one" and times out on "two", the second has to move
    // "two" alone.
    void anUnacknowledgedEntryStaysForTheNextStartWithoutDuplicates()
    {
        legacyBox({{"k1", QJsonObject{{"content", "one"}, {"savedAt", "1"}}},
                   {"k2", QJsonObject{{"content", "two"}, {"savedAt", "2"}}}});
        auto s = setup();
        QVERIFY(fx_.connect(*s->rig, fx_.me));
        // The first is acknowledged, the second is not.
        QCOMPARE(fx_.server
                     .request("POST", "/__test__/messenger/road",
                              QJsonObject{{"userId", fx_.me.userId}, {"passFirst", 1}, {"withholdAck", 1}})
                     .status,
                 200);
        start(*s);
        // Two messages at the server mean that the first was acknowledged and the run now waits
        // for the answer to the second.
        QTRY_COMPARE(socketEvents(fx_.server, "message").size(), 2);
        LogCapture log;
        QTest::qWait(50);
        QVERIFY(!s->outcome.done);
        // Moves the test clock by the full 30000 ms, so the timeout fires without a real wait of
        // half a minute.
        fx_.clock.advance(HiveFavoritesMigrationService::kAckTimeout);
        QVERIFY(waitFor(s->outcome));
        QVERIFY(log.contains("[HiveFavoritesMigration] failed: "));
        QVERIFY(!s->rig->secureStore.entries.contains("saved_migrated_v1"));
        // "k1" went with its acknowledgement, while "k2" must still be there. The box is closed
        // again below so the second run finds it as a fresh start would.
        QCOMPARE(fx_.boxes.openBox(kBox).keys(), QStringList{"k2"});
        fx_.boxes.closeBox(kBox);

        // The next start sends only what is left.
        QVERIFY(s->rig->repo.isSocketConnected());
        // Clears the result of the first run; otherwise the next wait would end at once on the old
        // one.
        s->outcome = {};
        start(*s);
        QVERIFY(waitFor(s->outcome));
        // The server's list covers both runs: two messages from the first and one from the second.
        QCOMPARE(socketEvents(fx_.server, "message").size(), 3);
        QCOMPARE(socketEvents(fx_.server, "message").last().value("content").toString(), QStringLiteral("two"));
        QVERIFY(!fx_.boxes.boxExists(kBox));
        QCOMPARE(s->rig->secureStore.entries.value("saved_migrated_v1"), QStringLiteral("true"));
    }

    // The first three rows fail while the entries are read, each at a different check. The last
    // row has a valid entry and fails later, when the saved conversation is requested from an
    // address where no server answers.
    void aBadEntryOrNoServerSendsNothingAndKeepsTheBox_data()
    {
        QTest::addColumn<QJsonValue>("entry");
        QTest::addColumn<bool>("offline");
        QTest::newRow("content is a number") << QJsonValue(QJsonObject{{"content", 5}}) << false;
        QTest::newRow("fileSize is a text") << QJsonValue(QJsonObject{{"content", "x"}, {"fileSize", "big"}}) << false;
        QTest::newRow("not an object") << QJsonValue("just text") << false;
        QTest::newRow("no server") << QJsonValue(QJsonObject{{"content", "x"}}) << true;
    }

    void aBadEntryOrNoServerSendsNothingAndKeepsTheBox()
    {
        QFETCH(QJsonValue, entry);
        QFETCH(bool, offline);
        // The "good" entry could be sent on its own, so an empty message list shows that one bad
        // entry holds back the valid ones too.
        legacyBox({{"good", QJsonObject{{"content", "fine"}, {"savedAt", "0"}}}, {"bad", entry}});
        auto s = setup(offline ? QStringLiteral("http://127.0.0.1:9") : QString());
        if (!offline)
            QVERIFY(fx_.connect(*s->rig, fx_.me));
        LogCapture log;
        start(*s);
        QVERIFY(waitFor(s->outcome, &fx_.clock));
        QVERIFY(log.contains("[HiveFavoritesMigration] failed: "));
        QVERIFY(socketEvents(fx_.server, "message").isEmpty());
        QVERIFY(fx_.boxes.boxExists(kBox));
        // Both entries must still be there, the valid one included.
        QCOMPARE(fx_.boxes.openBox(kBox).length(), 2);
        QVERIFY(!s->rig->secureStore.entries.contains("saved_migrated_v1"));
    }

    void recipientsAreWhereTheUserMayPost_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("offered");
        QTest::newRow("direct") << "DIRECT"
                                << "" << true;
        QTest::newRow("group member") << "GROUP"
                                      << "MEMBER" << true;
        QTest::newRow("saved") << "SAVED"
                               << "" << true;
        QTest::newRow("analyst") << "AI_ANALYST"
                                 << "" << true;
        // For a channel the role decides: owner and admin may post, a subscriber or someone
        // without a role may not.
        QTest::newRow("channel owner") << "CHANNEL"
                                       << "OWNER" << true;
        QTest::newRow("channel admin") << "CHANNEL"
                                       << "ADMIN" << true;
        QTest::newRow("channel subscriber") << "CHANNEL"
                                            << "SUBSCRIBER" << false;
        QTest::newRow("channel without a role") << "CHANNEL"
                                                << "" << false;
        QTest::newRow("outbound assistant") << "AI_OUTBOUND"
                                            << "" << false;
        QTest::newRow("informer") << "AI_INFORMER"
                                  << "" << false;
        // The role OWNER does not help a type the filter does not know, so a new type stays out
        // until it is added.
        QTest::newRow("unknown type") << "SOMETHING_NEW"
                                      << "OWNER" << false;
        // Types are compared with their case: "DIRECT" is offered, "direct" is not.
        QTest::newRow("lower-case type") << "direct"
                                         << "" << false;
    }

    void recipientsAreWhereTheUserMayPost()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(bool, offered);
        // The tested conversation stands between one that is always offered and one that never is,
        // so the result also shows that the order is kept and that the neighbours are judged on
        // their own.
        const std::vector<ConversationEntity> list{
            migratedConversation("a", "DIRECT"),
            migratedConversation("x", type, role.isEmpty() ? std::nullopt : std::optional<QString>(role)),
            migratedConversation("z", "AI_INFORMER")};
        QStringList ids;
        for (const ConversationEntity& c : filterRecipients(list))
            ids << c.id;
        QCOMPARE(ids, offered ? (QStringList{"a", "x"}) : (QStringList{"a"}));
    }

    // Both conversations in a row have the same type, and the first always has the id "a". An
    // empty peer means that the other user is not known.
    void recipientsAppearOnceEach_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("firstPeer");
        QTest::addColumn<QString>("secondId");
        QTest::addColumn<QString>("secondPeer");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("same conversation twice") << "GROUP"
                                                 << ""
                                                 << "a"
                                                 << "" << QStringList{"a"};
        // Analyst conversations count as one recipient even with different ids, and the first in
        // the list stays.
        QTest::newRow("two analyst conversations") << "AI_ANALYST"
                                                   << ""
                                                   << "b"
                                                   << "" << QStringList{"a"};
        // Direct chats are matched by the other user: "a" and "b" both lead to "u1", so just "a"
        // remains.
        QTest::newRow("two chats with one user") << "DIRECT"
                                                 << "u1"
                                                 << "b"
                                                 << "u1" << QStringList{"a"};
        QTest::newRow("chats with two users") << "DIRECT"
                                              << "u1"
                                              << "b"
                                              << "u2" << QStringList{"a", "b"};
        // Two unknown peers are not taken for the same user, so neither chat is dropped.
        QTest::newRow("direct chats without a known peer") << "DIRECT"
                                                           << ""
                                                           << "b"
                                                           << "" << QStringList{"a", "b"};
        QTest::newRow("two groups") << "GROUP"
                                    << ""
                                    << "b"
                                    << "" << QStringList{"a", "b"};
    }

    void recipientsAppearOnceEach()
    {
        QFETCH(QString, type);
        QFETCH(QString, firstPeer);
        QFETCH(QString, secondId);
        QFETCH(QString, secondPeer);
        QFETCH(QStringList, offered);
        std::vector<ConversationEntity> list{migratedConversation("a", type), migratedConversation(secondId, type)};
        // An empty column leaves otherUserId unset instead of storing an empty text.
        if (!firstPeer.isEmpty())
            list[0].otherUserId = firstPeer;
        if (!secondPeer.isEmpty())
            list[1].otherUserId = secondPeer;
        QStringList ids;
        for (const ConversationEntity& c : filterRecipients(list))
            ids << c.id;
        // Comparing the whole list also checks the order and which of two duplicates was kept.
        QCOMPARE(ids, offered);
    }
};

// Creates a QCoreApplication, which gives the event loop these waits need without a display. The
// moc file is included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(HiveFavoritesMigrationTest)
#include "hive_favorites_migration_test.moc"
