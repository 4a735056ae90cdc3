/*
 * Exercises the banner, and the page it leads to, against a test server, with a clock moved by
 * hand and a navigator that records where it is sent. Before each case init rebuilds the client
 * objects up to the repository and a fresh root window, and cleanup takes them down in reverse. A
 * case usually creates calls on the server, makes a banner and waits for its refreshed signal,
 * because answers arrive through the event loop.
 */
#include "app/core/router/navigator.h"
#include "app/core/router/route_table.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/recording_navigator.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/features/call_history/data/group_call_remote_datasource.h"
#include "app/features/call_history/data/group_call_repository_impl.h"
#include "app/features/call_history/presentation/active_group_call_banner.h"
#include "app/features/call_history/presentation/group_call_screen.h"
#include "app/features/calls/domain/call_route.h"
#include "app/l10n/localization_scope.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace std::chrono_literals;
using zorva::testing::DevServer;
using zorva::testing::RestClientFixture;

namespace {

// Builds the expected English line independently of the banner's own localized text: a host Ann
// Lee with 3 invitations gives "Group: Ann Lee + 3".
QString summaryOf(const GroupCall& call, int invites)
{
    return invites == 0 ? QStringLiteral("Group: ") + call.hostDisplayName
                        : QStringLiteral("Group: %1 + %2").arg(call.hostDisplayName).arg(invites);
}

}  // namespace

class ActiveGroupCallBannerTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // Shared by all the cases and not set back between them, so the tests rely on how far they
    // advance it, not on its reading.
    FakeClock clock_;
    DevServer::Tokens me_;
    DevServer::Tokens host_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<GroupCallRemoteDatasource> remote_;
    std::unique_ptr<GroupCallRepositoryImpl> repository_;
    std::unique_ptr<QWidget> root_;
    testing::RecordingNavigator navigator_;

    // A new group call hosted by `host_` with `invitees` (the signed-in user first).
    QJsonObject createCall(const QJsonObject& fields = {}, int moreInvitees = 0)
    {
        // The signed-in user is always invited, which makes the call one of theirs. The total is
        // therefore moreInvitees plus one: createCall({}, 2) invites three users.
        QJsonArray invitees{me_.userId};
        for (int i = 0; i < moreInvitees; ++i)
            invitees.append(server_.mintTokens().userId);
        QJsonObject body = fields;
        body.insert("hostUserId", host_.userId);
        body.insert("inviteeIds", invitees);
        const DevServer::Reply reply = server_.request("POST", "/__test__/group-calls", body);
        // QCOMPARE leaves its function with a bare return, which a function returning a value
        // cannot contain, hence the lambda. A mismatch marks the test as failed, but createCall
        // itself carries on.
        [&] { QCOMPARE(reply.status, 200); }();
        return reply.json();
    }

    // The window is shown and active first: its activation makes the application active, which
    // refreshes a banner already there a second time, and that answer may come in at any point of
    // a test on a loaded machine.
    ActiveGroupCallBanner* banner()
    {
        root_->show();
        // Wrapped in a lambda for the same reason as in createCall.
        [&] { QVERIFY(QTest::qWaitForWindowActive(root_.get())); }();
        // The root window owns the banner, so the cases do not delete it.
        return new ActiveGroupCallBanner(*repository_, clock_, root_.get());
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    void init()
    {
        server_.reset();
        me_ = server_.demo();
        host_ = server_.mintTokens({}, {{"firstName", "Ann"}, {"lastName", "Lee"}});
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), clock_);
        // Must be set before a banner is made, since its constructor already sends a request that
        // has to go out as the demo user.
        rest_->tokens->access = me_.accessToken;
        remote_ = std::make_unique<GroupCallRemoteDatasource>(*rest_->dio);
        repository_ = std::make_unique<GroupCallRepositoryImpl>(*remote_);
        root_ = std::make_unique<QWidget>();
        root_->resize(480, 640);
        (new LocalizationScope(root_.get()))->setLocale(QStringLiteral("en"));
        // The banner finds its navigator and its localizations through the widget tree, so both
        // are attached to the root before any banner exists.
        Navigator::attach(root_.get(), &navigator_);
        // The navigator outlives the single case, so what an earlier one recorded is cleared.
        forgetNavigation();
    }
    void cleanup()
    {
        // The root goes first because its child widgets refer to the repository, which in turn is
        // built on the objects released after it. Deleting the banner also ends its timer on the
        // shared clock.
        root_.reset();
        repository_.reset();
        remote_.reset();
        rest_.reset();
    }

    void bannerAppearsAtTheNextTickOrOnActivation_data()
    {
        // Both rows expect the same outcome and differ only in what sets off the second refresh.
        QTest::addColumn<bool>("byActivation");
        QTest::newRow("timer") << false;
        QTest::newRow("application active") << true;
    }
    void bannerAppearsAtTheNextTickOrOnActivation()
    {
        QFETCH(bool, byActivation);
        ActiveGroupCallBanner* b = banner();
        // The constructor has already asked the server, but the answer needs the event loop, so a
        // spy attached now still catches the first refresh.
        QSignalSpy refreshed(b, &ActiveGroupCallBanner::refreshed);
        QTRY_COMPARE(refreshed.size(), 1);
        const qsizetype settled = refreshed.size();
        QVERIFY(!b->isVisible());
        QCOMPARE(b->sizeHint().height(), 0);

        // Created after the first answer came in, so only a further refresh can make the banner
        // appear.
        createCall({}, 2);
        if (byActivation) {
            // Going inactive starts nothing; only the change to active refreshes.
            setApplicationState(Qt::ApplicationInactive);
            setApplicationState(Qt::ApplicationActive);
        } else {
            // One second short of the 30 s period. The short wait gives a refresh started too
            // early the time to show up, and the last second then completes the period.
            clock_.advance(29s);
            QTest::qWait(50);
            QCOMPARE(refreshed.size(), settled);
            clock_.advance(1s);
        }
        QTRY_COMPARE(refreshed.size(), settled + 1);
        QVERIFY(b->isVisible());
        QCOMPARE(b->titleText(), QStringLiteral("Active call"));
        // The three are the signed-in user and the two further invitees.
        QCOMPARE(b->summaryText(), QStringLiteral("Group: Ann Lee + 3"));
    }

    void failingRefreshesKeepTheCallAndAnEmptyAnswerHidesIt()
    {
        const QJsonObject created = createCall();
        ActiveGroupCallBanner* b = banner();
        QSignalSpy refreshed(b, &ActiveGroupCallBanner::refreshed);
        QTRY_COMPARE(refreshed.size(), 1);
        const qsizetype settled = refreshed.size();
        // A failed refresh does not emit refreshed, so the server's journal is used to tell that
        // the request was made.
        const qsizetype asked = server_.journal("/voice/group-calls/active").size();
        QCOMPARE(b->summaryText(), QStringLiteral("Group: Ann Lee + 1"));

        server_.scriptAnswer("/voice/group-calls/active", 503, QJsonObject{{"message", "down"}}, 1, "GET");
        clock_.advance(30s);
        QTRY_COMPARE(server_.journal("/voice/group-calls/active").size(), asked + 1);
        // The status is a success this time, but the call's id is a number and its other fields
        // are absent, so the failure comes from decoding rather than from the server.
        server_.scriptAnswer("/voice/group-calls/active", 200,
                             QJsonObject{{"calls", QJsonArray{QJsonObject{{"id", 5}}}}}, 1, "GET");
        clock_.advance(30s);
        QTRY_COMPARE(server_.journal("/voice/group-calls/active").size(), asked + 2);
        // The journal can show a request before the client has handled its answer; the wait lets
        // that happen before checking that nothing changed.
        QTest::qWait(50);
        QCOMPARE(refreshed.size(), settled);
        QVERIFY(b->isVisible());

        // An ended call leaves the server's list, so the next refresh succeeds with no calls: it
        // counts as a refresh and hides the banner, unlike the two failures.
        QCOMPARE(server_.request("POST", "/__test__/group-calls/" + created.value("id").toString() + "/end").status,
                 200);
        clock_.advance(30s);
        QTRY_COMPARE(refreshed.size(), settled + 1);
        QVERIFY(!b->isVisible());
    }

    void summaryNamesTheFirstCallsHost_data()
    {
        QTest::addColumn<QString>("hostFirstName");
        QTest::addColumn<int>("invitees");
        QTest::addColumn<QString>("status");
        QTest::newRow("named host with three") << "Ann" << 3 << "ACTIVE";
        // With no name to show, the host's display name falls back to the user id.
        QTest::newRow("unnamed host") << "" << 1 << "LOBBY";
        // A call created with this status stays in the server's answer, and the banner does not
        // filter by status, so it is shown like the others.
        QTest::newRow("ended call shown too") << "Ann" << 1 << "ENDED";
    }
    void summaryNamesTheFirstCallsHost()
    {
        QFETCH(QString, hostFirstName);
        QFETCH(int, invitees);
        QFETCH(QString, status);
        host_ = server_.mintTokens({}, {{"firstName", hostFirstName}});
        // createCall adds the signed-in user itself, so a row with 3 invitees asks for 2 more.
        createCall({{"status", status}}, invitees - 1);
        // This call invites one user, so in the row with three a summary taken from the wrong call
        // would end in "+ 1".
        createCall({{"id", "second"}});
        ActiveGroupCallBanner* b = banner();
        QSignalSpy refreshed(b, &ActiveGroupCallBanner::refreshed);
        QTRY_COMPARE(refreshed.size(), 1);
        QCOMPARE(b->calls().size(), 2);
        const GroupCall& first = b->calls().first();
        QCOMPARE(first.hostDisplayName, hostFirstName.isEmpty() ? host_.userId : hostFirstName);
        QCOMPARE(b->summaryText(), summaryOf(first, invitees));
    }

    void summaryOfACallInvitingNobody()
    {
        // Sent directly because createCall always invites the signed-in user. Here that user is
        // the host instead, which still makes the call one of theirs.
        const DevServer::Reply reply = server_.request("POST", "/__test__/group-calls",
                                                       {{"hostUserId", me_.userId}, {"inviteeIds", QJsonArray{}}});
        QCOMPARE(reply.status, 200);
        ActiveGroupCallBanner* b = banner();
        QSignalSpy refreshed(b, &ActiveGroupCallBanner::refreshed);
        QTRY_COMPARE(refreshed.size(), 1);
        // With no invitations the line ends after the name, without a "+ 0".
        QCOMPARE(b->summaryText(), QStringLiteral("Group: Demo User"));
    }

    void tapOpensTheCallsPageAndJoinEntersItsRoom()
    {
        // The id and the room name hold characters with a meaning in a URL, so a missing escape
        // would change the route or the room.
        createCall({{"id", "gc 1?a"}, {"livekitRoomName", "room #1&x=2"}}, 1);
        ActiveGroupCallBanner* b = banner();
        QSignalSpy refreshed(b, &ActiveGroupCallBanner::refreshed);
        QTRY_COMPARE(refreshed.size(), 1);
        // A fixed size makes the click below land in the middle, at half of 400 and half of 64.
        b->resize(400, 64);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(200, 32));
        QCOMPARE(navigator_.calls, QStringList{"go /group-call/gc%201%3Fa"});

        // The route exists and hands the page the call's id.
        const std::optional<RouteState> route = RouteTable().match(Location(navigator_.gone.first()));
        QVERIFY(route.has_value());
        QCOMPARE(route->screen, QStringLiteral("GroupCallScreen"));
        auto* page = new GroupCallScreen(route->pathParameter("id"), *repository_, root_.get());
        QSignalSpy loaded(page, &GroupCallScreen::loaded);
        QTRY_COMPARE(loaded.size(), 1);
        // The call is found only if the route hands back the id unescaped, as "gc 1?a".
        QVERIFY(page->call().has_value());
        QStringList texts;
        for (const TextBlock* block : page->findChildren<TextBlock*>())
            texts << block->text();
        QVERIFY2(texts.contains(QStringLiteral("Group: Ann Lee")), qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("Demo User")));
        QCOMPARE(page->call()->invites.size(), 2);

        // Drops the record of the banner's tap, so the checks below see only what the page's
        // buttons do.
        forgetNavigation();
        page->joinButton()->click();
        CallRouteParams params;
        params.room = QStringLiteral("room #1&x=2");
        QCOMPARE(navigator_.pushed, QStringList{callRouteLocation(params)});
        // The line above compares with the shared location builder; this one spells out the
        // escapes, so a mistake in the builder cannot pass both. The space becomes %20, # becomes
        // %23, & becomes %26 and = becomes %3D.
        QVERIFY(navigator_.pushed.first().contains(QStringLiteral("room=room%20%231%26x%3D2")));
        page->closeButton()->click();
        QCOMPARE(navigator_.gone, QStringList{"/dashboard/call-history"});

        // A call that is no longer among the user's shows its end.
        auto* gone = new GroupCallScreen(QStringLiteral("over"), *repository_, root_.get());
        QSignalSpy goneLoaded(gone, &GroupCallScreen::loaded);
        // The signal also comes when the call is not found, so the empty call checked next is a
        // finished result and not a load still under way.
        QTRY_COMPARE(goneLoaded.size(), 1);
        QVERIFY(!gone->call().has_value());
    }

private:
    void forgetNavigation()
    {
        navigator_.calls.clear();
        navigator_.gone.clear();
        navigator_.pushed.clear();
    }
    // Emits Qt's signal directly and leaves the application's real state alone; that is enough
    // because the banner goes by the signal's argument.
    static void setApplicationState(Qt::ApplicationState state) { emit qGuiApp->applicationStateChanged(state); }
};

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(ActiveGroupCallBannerTest)
#include "active_group_call_banner_test.moc"
