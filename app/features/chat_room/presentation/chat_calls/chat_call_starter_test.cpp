/*
 * Runs the starter against a fake clock and recording callbacks, then checks the locations it
 * pushed and how often it refused. The own-id lookup is the one step that takes time, so a direct
 * conversation without an other-user id holds a start open for as long as a test needs. Tests that
 * act in the middle of a start launch it themselves and move the clock later; the others go
 * through the rig's run helper, which does both.
 */
#include "app/core/testing/fake_clock.h"
#include "app/core/utils/async.h"
#include "app/features/chat_room/presentation/chat_calls/chat_call_starter.h"

#include <QTest>
#include <QUrlQuery>

using namespace zorva;
using namespace std::chrono_literals;

namespace {

// The setup's closures capture the rig's address, so a rig has to stay where it was built. The
// starter is declared last and is therefore destroyed first, while the fields its closures use
// still exist.
struct Rig {
    Rig()
    {
        ChatCallStarter::Setup setup;
        setup.conversationId = QStringLiteral("c1");
        setup.conversation = [this] { return conversation; };
        setup.heldLines = [this] { return lines; };
        // The closure goes with the starter while the call waits; the frame keeps its own copy of
        // the rig.
        setup.ownUserId = [this]() -> QCoro::Task<std::optional<QString>> {
            Rig* rig = this;
            // Keeps the lookup suspended until the clock moves, which gives tests a moment in
            // which the call is under way.
            co_await rig->clock.sleep(100ms);
            const std::optional<QString> id = rig->ownId;
            co_return id;
        };
        setup.push = [this](const QString& l) { pushed << l; };
        setup.showAlreadyInCall = [this] { ++alreadyInCall; };
        starter = std::make_unique<ChatCallStarter>(std::move(setup));
    }
    void run(QCoro::Task<> task)
    {
        startDetached(std::move(task), QStringLiteral("[test]"));
        // Twice the lookup's 100 ms, so a start that waits for the own id has finished when this
        // returns.
        clock.advance(200ms);
    }

    FakeClock clock;
    std::optional<ConversationEntity> conversation;
    int lines = 0;
    std::optional<QString> ownId = QStringLiteral("me");
    QStringList pushed;
    int alreadyInCall = 0;
    std::unique_ptr<ChatCallStarter> starter;
};

ConversationEntity conv(const QString& type)
{
    ConversationEntity c;
    c.id = QStringLiteral("c1");
    c.type = type;
    return c;
}

// The query is taken still encoded, because a decoded "&" inside "Ann & Bob Lee" would split the
// value into two items.
QUrlQuery queryOf(const QString& location) { return QUrlQuery(QUrl(location).query(QUrl::FullyEncoded)); }

}  // namespace

class ChatCallStarterTest : public QObject {
    Q_OBJECT

private slots:
    void callParameters_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("otherUserId");
        QTest::addColumn<QStringList>("participants");
        QTest::addColumn<QString>("callee");
        QTest::addColumn<QString>("calleeAvatar");
        QTest::addColumn<QString>("calleeId");
        QTest::newRow("direct, name with spaces and &") << "DIRECT"
                                                        << "u2" << QStringList{} << "Ann & Bob Lee"
                                                        << "https://a/p.png?s=1&t=2"
                                                        << "u2";
        QTest::newRow("direct without otherUserId, two participants")
            << "DIRECT"
            << "" << QStringList{"me", "u7"} << "Ann & Bob Lee"
            << "https://a/p.png?s=1&t=2"
            << "u7";
        // With two candidates besides "me" nobody is picked, and the call goes out with the name
        // and avatar alone.
        QTest::newRow("direct without otherUserId, three participants")
            << "DIRECT"
            << "" << QStringList{"me", "u7", "u8"} << "Ann & Bob Lee"
            << "https://a/p.png?s=1&t=2"
            << "";
        // The other-user id is filled in on purpose: a group must ignore it and take its own name
        // and avatar.
        QTest::newRow("group") << "GROUP"
                               << "u2" << QStringList{"me", "u7"} << "Team #1"
                               << "https://g/1.png"
                               << "";
        // Any type but a group takes the other user's name and avatar, yet only a direct
        // conversation gets an id.
        QTest::newRow("saved") << "SAVED"
                               << "" << QStringList{"me"} << "Ann & Bob Lee"
                               << "https://a/p.png?s=1&t=2"
                               << "";
    }
    void callParameters()
    {
        QFETCH(QString, type);
        QFETCH(QString, otherUserId);
        QFETCH(QStringList, participants);
        QFETCH(QString, callee);
        QFETCH(QString, calleeAvatar);
        QFETCH(QString, calleeId);
        Rig rig;
        ConversationEntity c = conv(type);
        c.name = QStringLiteral("Team #1");
        c.avatarUrl = QStringLiteral("https://g/1.png");
        c.otherUserName = QStringLiteral("Ann & Bob Lee");
        c.otherUserAvatar = QStringLiteral("https://a/p.png?s=1&t=2");
        // An empty column means no id at all, which sends a direct conversation on to its
        // participant list.
        if (!otherUserId.isEmpty())
            c.otherUserId = otherUserId;
        c.participantIds = participants;
        rig.conversation = c;
        rig.run(rig.starter->startLkCall());
        QCOMPARE(rig.pushed.size(), 1);
        // The trailing "&" also shows that the conversation id comes first and more items follow.
        QVERIFY(rig.pushed[0].startsWith("/dashboard/voice?convId=c1&"));
        const QUrlQuery q = queryOf(rig.pushed[0]);
        QCOMPARE(q.queryItemValue("callee", QUrl::FullyDecoded), callee);
        QCOMPARE(q.queryItemValue("calleeAvatar", QUrl::FullyDecoded), calleeAvatar);
        QCOMPARE(q.queryItemValue("calleeId", QUrl::FullyDecoded), calleeId);
        // An absent item and an empty one both read as an empty value, so presence is checked
        // separately.
        QCOMPARE(q.hasQueryItem("calleeId"), !calleeId.isEmpty());
        QCOMPARE(q.queryItemValue("outgoing"), QStringLiteral("1"));
        QVERIFY(!q.hasQueryItem("room"));
    }

    void withoutAConversationOnlyTheConversationGoes()
    {
        Rig rig;
        rig.run(rig.starter->startLkCall());
        QCOMPARE(rig.pushed, QStringList{"/dashboard/voice?convId=c1&outgoing=1"});
    }

    void threeHeldLinesOnlyShowTheBar()
    {
        Rig rig;
        // Two lines are the last count that lets a call through. From three on, each of the three
        // ways in must add one notice and no location, so the pushes stay at one while the notices
        // reach three.
        rig.lines = 2;
        rig.run(rig.starter->startLkCall());
        QCOMPARE(rig.pushed.size(), 1);
        rig.lines = 3;
        rig.run(rig.starter->startLkCall());
        rig.run(rig.starter->autoPickCall());
        rig.run(rig.starter->joinActiveCall("room-1"));
        QCOMPARE(rig.pushed.size(), 1);
        QCOMPARE(rig.alreadyInCall, 3);
    }

    void aSecondTapWhileStartingDoesNothing()
    {
        Rig rig;
        ConversationEntity c = conv("DIRECT");
        // Without an other-user id the first start has to wait for the lookup, and the second tap
        // falls into that wait.
        c.participantIds = {"me", "u7"};
        rig.conversation = c;
        startDetached(rig.starter->autoPickCall(), QStringLiteral("[test]"));
        // The task runs at once up to its first wait, so the flag is already up before the clock
        // moves.
        QVERIFY(rig.starter->isCallStarting());
        startDetached(rig.starter->autoPickCall(), QStringLiteral("[test]"));
        rig.clock.advance(200ms);
        QCOMPARE(rig.pushed.size(), 1);
        QVERIFY(!rig.starter->isCallStarting());
        // The flag came down with the first start, so a later tap counts again.
        rig.run(rig.starter->autoPickCall());
        QCOMPARE(rig.pushed.size(), 2);
    }

    void joiningCarriesTheRoomAndNoOutgoing()
    {
        Rig rig;
        ConversationEntity c = conv("GROUP");
        // A group needs no own-id lookup. With no avatar set the location carries just room,
        // conversation and name, and the room's space and slash arrive as %20 and %2F.
        c.name = QStringLiteral("Team");
        rig.conversation = c;
        rig.run(rig.starter->joinActiveCall(QStringLiteral("grp room/1")));
        QCOMPARE(rig.pushed, QStringList{"/dashboard/voice?room=grp%20room%2F1&convId=c1&callee=Team"});
    }

    void aClosedRoomPushesNothing()
    {
        Rig rig;
        ConversationEntity c = conv("DIRECT");
        c.participantIds = {"me", "u7"};
        rig.conversation = c;
        startDetached(rig.starter->startLkCall(), QStringLiteral("[test]"));
        // Destroys the starter during the lookup. When the clock wakes the coroutine, its QPointer
        // is null and it ends before the push.
        rig.starter.reset();
        rig.clock.advance(200ms);
        QVERIFY(rig.pushed.isEmpty());
    }

    void buttonAbsentForBotsAndChannels_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("shown");
        QTest::newRow("direct") << "DIRECT" << true;
        QTest::newRow("group") << "GROUP" << true;
        QTest::newRow("saved messages: nobody to call") << "SAVED" << false;
        QTest::newRow("channel") << "CHANNEL" << false;
        QTest::newRow("analyst") << "AI_ANALYST" << false;
        QTest::newRow("informer") << "AI_INFORMER" << false;
    }
    void buttonAbsentForBotsAndChannels()
    {
        QFETCH(QString, type);
        QFETCH(bool, shown);
        const ConversationEntity c = conv(type);
        QCOMPARE(callButtonShown(&c), shown);
    }
};

QTEST_MAIN(ChatCallStarterTest)
#include "chat_call_starter_test.moc"
