/*
 * Drives the groups bloc through real requests to a dev server and checks the resulting state,
 * signals and HTTP calls. The fixture is shared by all tests: the server starts once and is reset
 * before each run, then a test seeds its groups, builds a rig and adds events to it. Answers
 * arrive asynchronously, so most results are polled for with the QTRY macros. The server's journal
 * of calls is cleared between setup and the action under test, which lets a test count exactly
 * what that action caused.
 */
#include "app/core/testing/log_capture.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

// The groups' holder over the dev server, linked to the messenger as in the application: what an
// admin does reaches the server and reloads what it changed, and what others do arrives.
class GroupsBlocTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;

    std::unique_ptr<MessengerRig> connected()
    {
        auto r = fx_.rig(fx_.me);
        // QVERIFY leaves its function with a bare return, which does not compile in one that
        // returns a value, so it runs inside a void lambda. A failure is recorded, but only the
        // lambda is left and the rig is still returned.
        [&] { QVERIFY(fx_.connect(*r, fx_.me)); }();
        return r;
    }

    // Creates one conversation through the server's test endpoint and returns the first id of the
    // reply, or an empty string if the reply holds none.
    QString seed(const QJsonObject& conversation)
    {
        const QJsonObject body{{"conversations", QJsonArray{conversation}}};
        return fx_.server.request("POST", "/__test__/messenger/seed", body).json().value("conversations")[0].toString();
    }

    // The signed-in user is made the owner, so the administration tests act with the highest role,
    // and the other user is a plain member who can be promoted or removed.
    QString seedGroup(const QString& other)
    {
        return seed(QJsonObject{{"type", "GROUP"},
                                {"name", "Team"},
                                {"members", QJsonObject{{fx_.me.userId, "OWNER"}, {other, "MEMBER"}}}});
    }

private slots:
    // When this check fails, Qt Test skips the test functions, so a server that does not start
    // gives one failure with its reason.
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    // Runs before each test function and again before each data row, so groups seeded by one row
    // do not reach the next.
    void init() { QVERIFY(fx_.reset()); }

    // A created group is reported as the new conversation and appears in the messenger's list.
    void aCreatedGroupAppearsInTheConversationList()
    {
        const QString other = fx_.otherUser();
        auto r = fx_.rig(fx_.me);
        r->groups->add(CreateGroup{"Team", {other}});
        // Checked without polling: the handler must have emitted its loading state by the time add
        // returns.
        QVERIFY(r->groups->state().isLoading);
        QTRY_VERIFY(r->groups->state().newConversationId.has_value());
        QVERIFY(!r->groups->state().isLoading);
        // The list fills in a separate step, through the reload that conversationsChanged asks
        // for, so it needs its own wait after the id is known.
        QTRY_COMPARE(r->bloc->conversations().size(), size_t(1));
        QCOMPARE(r->bloc->conversations().front().id, *r->groups->state().newConversationId);
    }

    // Each row gives the request an action must send and the reads that must follow, in order. %1
    // stands for the group id and %2 for the other member's id.
    void groupAdministrationReloadsWhatChanged_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("reloads");
        const QString members = "GET /messenger/conversations/%1/members";
        const QString list = "GET /messenger/conversations";
        QTest::newRow("add members") << 0 << "POST /messenger/conversations/%1/members" << QStringList{members, list};
        QTest::newRow("remove member") << 1 << "DELETE /messenger/conversations/%1/members/%2"
                                       << QStringList{members, list};
        // The only row without the conversation list, matching onChangeGroupRole, which queues a
        // member load and nothing else.
        QTest::newRow("change role") << 2 << "PATCH /messenger/conversations/%1/members/%2/role"
                                     << QStringList{members};
        QTest::newRow("update info") << 3 << "PATCH /messenger/conversations/%1" << QStringList{list};
        QTest::newRow("update settings") << 4 << "PATCH /messenger/conversations/%1" << QStringList{list};
        QTest::newRow("leave") << 5 << "POST /messenger/conversations/%1/leave" << QStringList{list};
        QTest::newRow("delete") << 6 << "DELETE /messenger/conversations/%1" << QStringList{list};
    }

    void groupAdministrationReloadsWhatChanged()
    {
        QFETCH(int, action);
        QFETCH(QString, call);
        QFETCH(QStringList, reloads);
        const QString other = fx_.otherUser();
        const QString third = fx_.otherUser("third");
        const QString g = seedGroup(other);
        auto r = fx_.rig(fx_.me);
        // Emptied just before the action, so that the comparison below, which begins at the first
        // recorded call, starts with the action's own request.
        fx_.server.clearJournal();
        switch (action) {
        case 0: r->groups->add(AddGroupMembers{g, {third}}); break;
        case 1: r->groups->add(RemoveGroupMember{g, other}); break;
        case 2: r->groups->add(ChangeGroupRole{g, other, "ADMIN"}); break;
        // The avatar is left unset on purpose, so that the body check further down can show that
        // unset fields are not sent.
        case 3: r->groups->add(UpdateGroupInfo{g, QString("Renamed"), std::nullopt, QString("About")}); break;
        case 4: r->groups->add(UpdateGroupSettings{g, true, std::nullopt, 7}); break;
        case 5: r->groups->add(LeaveGroup{g}); break;
        case 6: r->groups->add(DeleteGroup{g}); break;
        }
        // The line is taken by value because QString::replace changes the string in place. A line
        // without %2 passes through unchanged by the second replacement.
        auto fill = [&](QString line) { return line.replace("%1", g).replace("%2", other); };
        QStringList expected{fill(call)};
        for (const QString& reload : reloads)
            expected << fill(reload);
        // Compares only as many calls as are expected, in order. Removing a member expects three:
        // the DELETE, the read of the members, then the read of the list.
        QTRY_COMPARE(fx_.httpCalls().mid(0, expected.size()), expected);
        // Whole objects are compared, so a key for the unset avatar would fail the test just as a
        // wrong value would.
        if (action == 3)
            QCOMPARE(fx_.server.journal("/messenger/conversations/" + g).first().toObject().value("body").toObject(),
                     (QJsonObject{{"name", "Renamed"}, {"description", "About"}}));
        if (action == 4)
            QCOMPARE(fx_.server.journal("/messenger/conversations/" + g).first().toObject().value("body").toObject(),
                     (QJsonObject{{"slowMode", true}, {"autoDeleteDays", 7}}));
    }

    // A refused action is reported once, as a key the frame shows, and what it may have changed is
    // read again: the conversation list always, the members only when they are shown.
    void aRefusedAdministrationIsReportedAndReadAgain_data()
    {
        QTest::addColumn<bool>("membersShown");
        QTest::newRow("members not shown") << false;
        QTest::newRow("members shown") << true;
    }

    void aRefusedAdministrationIsReportedAndReadAgain()
    {
        QFETCH(bool, membersShown);
        const QString g = seedGroup(fx_.otherUser());
        // The server is told to answer the leave request with 500. The sentence "no" in its body
        // must not reach the user: the test expects the general error key instead.
        fx_.server.scriptAnswer("/messenger/conversations/" + g + "/leave", 500, QJsonObject{{"message", "no"}});
        auto r = fx_.rig(fx_.me);
        // Waits until the member entry exists before leaving, since that entry decides whether the
        // failure path reloads the members.
        if (membersShown) {
            r->groups->add(LoadGroupMembers{g});
            QTRY_COMPARE(r->groups->state().groupMembers.count(g), size_t(1));
        }
        // Drops the setup's own member read, which would otherwise be counted as the reload after
        // the failure.
        fx_.server.clearJournal();
        // The log capture and the signal spy are in place before the event is added, so neither
        // can miss the failure.
        testing::LogCapture log;
        QSignalSpy failed(r->groups.get(), &GroupsBloc::actionFailed);
        r->groups->add(LeaveGroup{g});
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.front().front().toString(), QStringLiteral("error.general"));
        QTRY_VERIFY(!fx_.httpCalls("GET /messenger/conversations").isEmpty());
        const QString members = "GET /messenger/conversations/" + g + "/members";
        if (membersShown)
            QTRY_COMPARE(fx_.httpCalls(members).size(), 1);
        // A polled check passes as soon as the count is right. The pause gives a surplus request
        // or a second report time to show up before the counts are checked again, above all where
        // zero member reads are expected.
        QTest::qWait(50);
        QCOMPARE(fx_.httpCalls(members).size(), membersShown ? 1 : 0);
        QCOMPARE(failed.size(), 1);
        // One POST in all: the refused leave is not sent a second time.
        QCOMPARE(fx_.httpCalls("POST ").size(), 1);
        // The error field of the state belongs to group creation; a failed leave is reported by
        // the signal only.
        QVERIFY(!r->groups->state().error);
        QCOMPARE(log.matching("[GroupsBloc] group not left: ").size(), 1);
    }

    void groupEventsReloadMembersOnlyWhenLoaded()
    {
        const QString other = fx_.otherUser();
        const QString g = seedGroup(other);
        const QString h = seedGroup(other);
        auto r = connected();
        // Only the first group's members are loaded; the second stays without an entry, which is
        // the difference this test is about.
        r->groups->add(LoadGroupMembers{g});
        QTRY_COMPARE(r->groups->state().groupMembers.count(g), size_t(1));
        QCOMPARE(r->groups->state().groupMembers.at(g).size(), size_t(2));
        // Waits for the list read that follows connecting, so that it is gone with the journal and
        // cannot satisfy the last check of the test.
        QTRY_VERIFY(!fx_.httpCalls("GET /messenger/conversations").isEmpty());
        fx_.server.clearJournal();

        // The other member changes both groups on the server; the pushes reach this user.
        const DevServer::Tokens owner = fx_.server.mintTokens(fx_.me.userId);
        // Both groups are changed directly on the server, past the bloc, so what follows can only
        // be set off by the pushed events.
        for (const QString& id : {g, h})
            QCOMPARE(fx_.server
                         .request("PATCH", "/messenger/conversations/" + id, QJsonObject{{"name", "New"}},
                                  {{"Authorization", "Bearer " + owner.accessToken.toUtf8()}})
                         .status,
                     200);
        // Two groups changed but one member read is expected, and the next line checks that it is
        // for the loaded group.
        QTRY_COMPARE(fx_.httpCalls("/members").size(), 1);
        QCOMPARE(fx_.httpCalls("/members").first(), "GET /messenger/conversations/" + g + "/members");
        QTRY_VERIFY(!fx_.httpCalls("GET /messenger/conversations").isEmpty());
    }

    void groupCallsComeAndGo()
    {
        const QString g = seedGroup(fx_.otherUser());
        const QString h = seedGroup(fx_.otherUser("third"));
        // A call going on before we connect is known from the conversation list.
        const QString k = seed(QJsonObject{{"type", "GROUP"},
                                           {"name", "Ongoing"},
                                           {"members", QJsonObject{{fx_.me.userId, "MEMBER"}}},
                                           {"activeCallRoomName", "room-0"}});
        auto r = connected();
        QTRY_COMPARE(r->groups->state().activeGroupCalls, (std::map<QString, QString>{{k, "room-0"}}));
        // Posts a call event for one group: a roomName in the extra fields opens a room, and ended
        // set to true closes it.
        auto call = [&](const QString& id, const QJsonObject& extra) {
            QJsonObject body{{"conversationId", id}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                body.insert(it.key(), it.value());
            QCOMPARE(fx_.server.request("POST", "/__test__/messenger/group-call", body).status, 200);
        };
        call(g, {{"roomName", "room-1"}});
        call(h, {{"roomName", "room-2"}});
        // A second start for the same group. The expected map holds room-3 in place of room-1,
        // while the other two groups keep their rooms.
        call(g, {{"roomName", "room-3"}});
        QTRY_COMPARE(r->groups->state().activeGroupCalls,
                     (std::map<QString, QString>{{g, "room-3"}, {h, "room-2"}, {k, "room-0"}}));
        call(g, {{"ended", true}});
        QTRY_COMPARE(r->groups->state().activeGroupCalls, (std::map<QString, QString>{{h, "room-2"}, {k, "room-0"}}));
        // Signing out leaves nothing of the account's calls.
        r->bloc->add(DisconnectMessenger{});
        // Not polled: the calls must be gone as soon as the disconnect event has been added.
        QVERIFY(r->groups->state().activeGroupCalls.empty());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc include after it is
// required because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(GroupsBlocTest)
#include "groups_bloc_test.moc"
