/*
 * Drives the call screen, its dialogs, the return banner and the line switcher as real widgets,
 * with synthesised clicks and keys, and checks both what they show and what reaches the server.
 * init() gives each test, and each data row, a reset server and a new set of media hub, room
 * client, call state and REST client, which services() bundles for a screen. A test first prepares
 * rooms, conversations and puppets where it needs them, then builds the screen from a route,
 * directly under a plain widget or through a router. Setup, joins and requests run asynchronously,
 * so the QTRY_ macros spin the event loop until the expected state comes. A function ending in
 * _data supplies the rows for the test of the same name.
 */
#include "app/features/calls/presentation/voice_call/voice_call_screen.h"

#include "app/core/desktop/approval_widgets.h"
#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/desktop/shell/desktop_shell.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/calls/calls_module.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/presentation/voice_call/call_controls_panel.h"
#include "app/features/calls/presentation/voice_call/call_sheets.h"
#include "app/features/calls/presentation/voice_call/call_views.h"
#include "app/features/calls/presentation/voice_call/join_room_dialog.h"
#include "app/features/calls/presentation/voice_call/line_switcher.h"
#include "app/features/calls/presentation/voice_call/return_to_call_banner.h"
#include "app/features/calls/testing/fake_media_hub.h"
#include "app/l10n/localization_scope.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

using namespace zorva;
using namespace zorva::testing;

// The call screen's widgets: its phases and main area, the controls, its way out, the join and
// guest dialogs and the line switcher, with the dev server behind the tokens and the in-process media server behind the
// rooms.
class VoiceCallScreenTest : public QObject {
    Q_OBJECT

    DevServer server_;
    // One clock goes to the hub, the call state, the REST client and the controllers, so a single
    // advance() moves them together. init() leaves it running on from the test before, so tests
    // may rely on time differences but not on an absolute time. Declared ahead of the objects that
    // take it, it is also destroyed after them.
    FakeClock clock_;
    std::unique_ptr<FakeMediaHub> hub_;
    // Built on a reference to hub_, so it is created after the hub and released before it.
    std::unique_ptr<FakeRoomClient> client_;
    std::unique_ptr<CallStateService> calls_;
    std::unique_ptr<RestClientFixture> rest_;
    // The signed-in user of the current test: the token signs both the REST client's requests and
    // the direct ones in makeRoom(), and the user id is one of the members in seedConversation().
    DevServer::Tokens me_;

    // Bundles the current fixture objects for one controller. It dereferences calls_, client_ and
    // rest_, so it works only between init() and cleanup(). The empty trailing entries leave those
    // services unset; a test that needs one assigns it by name on the returned bundle, as
    // addPersonAtEveryShape() does with searchUsers and inviteToCall.
    VoiceCallController::Services services()
    {
        return VoiceCallController::Services{
            *calls_,
            *client_,
            clock_,
            std::make_shared<CallsRemoteDataSource>(*rest_->dio),
            std::make_shared<PublicRoomsClient>(server_.baseUrl().toString()),
            [] { return QStringLiteral("https://media.example"); },
            [] { return QStringList{QStringLiteral("https://media.example")}; },
            {},
            {},
            {},
            {},
            {},
        };
    }

    // Puts a conversation between me_ and a newly minted second user straight into the server,
    // without going through the messenger, and returns its id. It needs the user that init()
    // minted after the reset.
    QString seedConversation()
    {
        const DevServer::Tokens other = server_.mintTokens();
        // The members object maps a user id to a role, so the ids are the keys and have to differ
        // for two members to remain.
        const QJsonObject seed{
            {"conversations",
             QJsonArray{QJsonObject{{"members", QJsonObject{{me_.userId, "MEMBER"}, {other.userId, "MEMBER"}}}}}}};
        // One conversation is seeded, so its id is the first entry of the answer. An answer
        // without that entry gives an empty string here and no failure.
        return server_.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();
    }

    // Creates a room on the server as me_ before any screen exists, so that puppets can join it by
    // name and the route can carry it. A missing roomName in the answer comes back as an empty
    // string, without failing here.
    QString makeRoom()
    {
        return server_.request("POST", "/voice/rooms", {}, {{"Authorization", "Bearer " + me_.accessToken.toUtf8()}})
            .json()
            .value("roomName")
            .toString();
    }

private slots:
    // Runs once for the whole class: the server is started here and afterwards merely reset, which
    // spares each data row a start of its own.
    void initTestCase()
    {
        ThemeController::installApplicationLook();
        // A failure in initTestCase() makes Qt Test skip the test functions, so a server that did
        // not start is reported once, with its reason, and not as a row of timeouts.
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    // Runs before each data row as well as each plain test. The order matters: the hub exists
    // before the client built on it, and the tokens are minted after the server reset, so that
    // they belong to the state the test runs against.
    void init()
    {
        server_.reset();
        hub_ = std::make_unique<FakeMediaHub>(clock_);
        client_ = std::make_unique<FakeRoomClient>(*hub_);
        calls_ = std::make_unique<CallStateService>(clock_);
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), clock_);
        me_ = server_.mintTokens();
        // The screen's REST calls now act for the same user as makeRoom() and seedConversation(),
        // which makes that user a member of the seeded conversation.
        rest_->tokens->access = me_.accessToken;
    }

    // Runs after each row, failed ones included. The widgets are locals of the test functions and
    // are gone by now, so no screen outlives the services it was given. The call state goes first
    // because its lines can hold rooms made by client_, and the client goes before the hub it
    // refers to.
    void cleanup()
    {
        calls_.reset();
        client_.reset();
        hub_.reset();
        rest_.reset();
    }

    // The connecting screen names the other side in the window's language; no id, room or key
    // reaches a label.
    void bodyShowsWhoButNoIds_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        // The query is percent-encoded: r%201 decodes to "r 1" and k%2B%2F%3D to "k+/=". The
        // decoded forms are the ones the test later searches the labels for, as those are what a
        // label would show if a value leaked.
        QTest::newRow("en, named") << "en"
                                   << "room=r%201&convId=c1&incoming=1&e2ee=k%2B%2F%3D&callee=Bob"
                                   << "Bob"
                                   << "Connecting...";
        // With no callee in the route the title falls back to the general words for a voice call,
        // not to the calleeId. outgoing=1 also changes the status from connecting to calling.
        QTest::newRow("ru, unnamed") << "ru"
                                     << "convId=c1&outgoing=1&calleeId=u-42"
                                     << "Голосовой звонок"
                                     << "Вызов...";
    }
    // The root is never shown, so this checks the texts a screen has before any window appears and
    // before a connection could move it on to another phase.
    void bodyShowsWhoButNoIds()
    {
        QFETCH(QString, language);
        QFETCH(QString, query);
        QFETCH(QString, title);
        QFETCH(QString, status);
        QWidget root;
        root.resize(600, 900);
        (new LocalizationScope(&root))->setLocale(language);
        auto* screen = new VoiceCallScreen(CallRouteParams::fromLocation(Location("/dashboard/voice?" + query)),
                                           services(), &root);
        screen->resize(root.size());
        QCoreApplication::sendEvent(screen, new QEvent(QEvent::LanguageChange));
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("callTitle"))->toolTip(), title);
        // Searching inside the connecting view keeps a label of the same name in another phase
        // from being picked by mistake.
        QCOMPARE(screen->findChild<QWidget*>(QStringLiteral("connectingView"))
                     ->findChild<QLabel*>(QStringLiteral("callStatus"))
                     ->text(),
                 status);
        // findChildren() descends through the whole tree and also returns hidden labels, so the
        // views of the other phases are checked along with the visible one.
        for (const QLabel* label : screen->findChildren<QLabel*>()) {
            // Names and titles come from the route, so plain text is required: with automatic
            // detection a name holding markup would be rendered as such.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            // The list serves both rows, so some values are absent from a given query. The
            // parameter name convId is in it to catch a raw query string shown as text.
            for (const char* secret : {"r 1", "c1", "k+/=", "u-42", "convId"})
                QVERIFY2(!label->text().contains(QLatin1String(secret)), qPrintable(label->text()));
        }
        QVERIFY(screen->findChild<DesktopWindowChrome*>());
    }

    // The video tiles fit the area below the status strip and the controls floating over it: no
    // scroll bar, no tile cut or under a control.
    void videoTilesFitBelowTheHeader_data()
    {
        QTest::addColumn<int>("videos");
        QTest::addColumn<QSize>("window");
        // Four window shapes times two tile counts make eight rows, for example "3 remote,
        // 600x900". That last size is the portrait one; the other three are landscape.
        for (const QSize size : {QSize(1280, 800), QSize(900, 600), QSize(1920, 1080), QSize(600, 900)})
            for (const int videos : {1, 3})
                QTest::newRow(
                    qPrintable(QStringLiteral("%1 remote, %2x%3").arg(videos).arg(size.width()).arg(size.height())))
                    << videos << size;
    }
    void videoTilesFitBelowTheHeader()
    {
        QFETCH(int, videos);
        QFETCH(QSize, window);
        const QString room = makeRoom();
        // The cameras are published before the screen is built, so it has to find them on joining
        // instead of through later track events. mainAreaFollowsTheRoom() covers the other order.
        for (int i = 0; i < videos; ++i) {
            const QString who = QStringLiteral("peer%1").arg(i);
            hub_->joinPuppet(room, who, who);
            hub_->publishTrack(room, who, QStringLiteral("camera"), TrackKind::Video, TrackSource::Camera);
        }
        QWidget root;
        root.resize(window);
        (new LocalizationScope(&root))->setLocale(QStringLiteral("en"));
        auto* screen = new VoiceCallScreen(
            CallRouteParams::fromLocation(Location("/dashboard/voice?incoming=1&room=" + room)), services(), &root);
        screen->resize(root.size());
        root.show();
        // The grid replaces the participants only once the join has gone through and a camera is
        // known, so the area is waited for.
        QTRY_COMPARE(screen->mainArea(), VoiceCallScreen::MainArea::VideoGrid);
        auto* grid = screen->findChild<CallVideoGrid*>();
        // Waited for separately, because the grid can already be up for the first camera while the
        // tiles of the others are still to come.
        QTRY_COMPARE(int(grid->tiles().size()), videos);
        // Handles layout work still pending, so the geometry read from here on is final.
        QCoreApplication::processEvents();
        QVERIFY(!grid->verticalScrollBar()->isVisible());
        // Tiles, strip and floating controls have different parents, so each position is mapped
        // into the screen's coordinates before any comparison. The viewport is taken and not the
        // grid, since it is the part that can really show a tile.
        const QRect area(grid->viewport()->mapTo(screen, QPoint(0, 0)), grid->viewport()->size());
        const auto* strip = screen->findChild<QWidget*>(QStringLiteral("statusStrip"));
        // Just the controls visible at this window shape count; a hidden one still has a geometry
        // but covers nothing. The list may be empty.
        QList<const QWidget*> floating;
        for (const char* name : {"landscapeMinimizeButton", "landscapeActions"})
            if (const auto* control = screen->findChild<QWidget*>(QString::fromLatin1(name));
                control && control->isVisible())
                floating << control;
        for (const CallVideoTile* tile : grid->tiles()) {
            const QRect shown(tile->mapTo(screen, QPoint(0, 0)), tile->size());
            QVERIFY2(area.contains(shown),
                     qPrintable(QStringLiteral("tile %1,%2 %3x%4 outside the area")
                                    .arg(shown.x())
                                    .arg(shown.y())
                                    .arg(shown.width())
                                    .arg(shown.height())));
            // Mapping the point at the strip's own height gives its lower edge. With a strip at y
            // 0 and 40 pixels high, a tile starting at 40 passes and one starting at 39 fails.
            QVERIFY(shown.top() >= strip->mapTo(screen, QPoint(0, strip->height())).y());
            // Touching is allowed: a control covering x 0 to 39 does not intersect a tile that
            // starts at x 40.
            for (const QWidget* control : floating)
                QVERIFY2(!shown.intersects(QRect(control->mapTo(screen, QPoint(0, 0)), control->size())),
                         control->objectName().toLatin1().constData());
            // Without a lower limit the checks above would also pass for tiles shrunk to almost
            // nothing.
            QVERIFY(shown.width() >= 120);
        }
        // Pictures are written just when the variable names a folder. The row's tag goes into the
        // file name, so the rows do not overwrite one another.
        if (const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOT_DIR"); !dir.isEmpty())
            root.grab().save(
                QStringLiteral("%1/call_grid_%2.png").arg(dir, QString::fromLatin1(QTest::currentDataTag())));
    }

    // The main area follows the room: the participants, the grid once a camera is on, the shared
    // screen full-screen, then in the layout once the user left full-screen (zoom back at 1x).
    void mainAreaFollowsTheRoom()
    {
        const QString room = makeRoom();
        // Bob is in the room before the user comes, so the participants view has two avatars, the
        // user's own and Bob's.
        hub_->joinPuppet(room, QStringLiteral("bob"), QStringLiteral("Bob"));
        QWidget root;
        root.resize(600, 900);
        (new LocalizationScope(&root))->setLocale(QStringLiteral("en"));
        auto* screen = new VoiceCallScreen(
            CallRouteParams::fromLocation(Location("/dashboard/voice?incoming=1&room=" + room)), services(), &root);
        screen->resize(root.size());
        root.show();
        // The room is joined during setup, so main area and avatar count mean something only after
        // it has ended.
        QTRY_VERIFY(!screen->controller().state().settingUp);
        QVERIFY(!screen->isLandscape());
        QTRY_COMPARE(screen->mainArea(), VoiceCallScreen::MainArea::Participants);
        QCOMPARE(screen->findChild<CallParticipantsView*>()->avatars().size(), size_t(2));
        QVERIFY(!screen->controlsHidden());

        // The track id is kept because muting this camera further down needs it.
        const QString camera = hub_->publishTrack(room, QStringLiteral("bob"), QStringLiteral("camera"),
                                                  TrackKind::Video, TrackSource::Camera);
        QTRY_COMPARE(screen->mainArea(), VoiceCallScreen::MainArea::VideoGrid);
        // One tile in a portrait window takes the full width.
        QCOMPARE(screen->findChild<CallVideoGrid*>()->columns(), 1);

        // The first touch on the panel after video started hides it 3.5 s later.
        QTest::mousePress(screen->findChild<CallControlsPanel*>(), Qt::LeftButton);
        // Press and release together make the touch from which the hide delay runs. The fake clock
        // is then moved by exactly the delay, so no real time is spent waiting.
        QTest::mouseRelease(screen->findChild<CallControlsPanel*>(), Qt::LeftButton);
        clock_.advance(std::chrono::milliseconds(3500));
        QTRY_VERIFY(screen->controlsHidden());
        // Muting is enough, the track need not be unpublished: with no running video left the
        // participants are back, and controls must not stay hidden there.
        hub_->muteTrack(room, QStringLiteral("bob"), camera, true);  // the last video stops
        QTRY_VERIFY(!screen->controlsHidden());

        hub_->publishTrack(room, QStringLiteral("bob"), QStringLiteral("screen"), TrackKind::Video,
                           TrackSource::ScreenShare);
        // The share goes full-screen by itself, without a click, although the room had just
        // returned to the participants.
        QTRY_COMPARE(screen->mainArea(), VoiceCallScreen::MainArea::ScreenShareFullscreen);
        // The owner is shown by the display name "Bob", not by the identity "bob" the track was
        // published under.
        QCOMPARE(screen->fullscreenShare()->ownerText(), QStringLiteral("Bob — screen"));
        // The factor multiplies the present zoom: 1 times 3 gives 3, and the next call's 3 times
        // 10 would give 30 but is held at the upper limit of 5.
        screen->fullscreenShare()->zoomBy(3, QPointF(10, 10));
        QCOMPARE(screen->fullscreenShare()->zoom(), 3.0);
        screen->fullscreenShare()->zoomBy(10, QPointF(10, 10));
        QCOMPARE(screen->fullscreenShare()->zoom(), 5.0);
        screen->findChild<QToolButton*>(QStringLiteral("exitFullscreenButton"))->click();
        QTRY_COMPARE(screen->mainArea(), VoiceCallScreen::MainArea::ScreenShare);
        // Leaving full-screen drops the zoom, so the next full-screen view starts with the whole
        // picture and not a magnified corner.
        QCOMPARE(screen->fullscreenShare()->zoom(), 1.0);
        // The dismissal is kept in the controller's state, which tells a share the user has left
        // from one that has just begun. The share itself is still running at this point.
        QVERIFY(screen->controller().state().screenShareFullscreenDismissed);
    }

    // End call's long press offers the end-call sheet only with two or more lines.
    void endCallLongPress_data()
    {
        QTest::addColumn<bool>("secondLine");
        QTest::newRow("one line") << false;
        QTest::newRow("two lines") << true;
    }
    // Holds the mouse down on End call and looks for the sheet while it is held, then lets go and
    // checks whether the release counted as a tap. Both halves matter: a long press that also hung
    // up would end the very call the sheet asks about.
    void endCallLongPress()
    {
        QFETCH(bool, secondLine);
        const QString room = makeRoom();
        hub_->joinPuppet(room, QStringLiteral("bob"));
        QWidget root;
        root.resize(600, 900);
        auto* screen = new VoiceCallScreen(
            CallRouteParams::fromLocation(Location("/dashboard/voice?incoming=1&room=" + room)), services(), &root);
        screen->resize(root.size());
        root.show();
        QTRY_VERIFY(!screen->controller().state().settingUp);
        if (secondLine) {
            // The second line is put straight into the call state with a room that was never
            // connected. That is enough, since the choice depends on the number of lines.
            auto other = client_->createRoom(RoomOptions{});
            calls_->setRoom(other, QStringLiteral("other-room"));
        }
        // The screen's own line comes from its join, so the count is checked before pressing; with
        // too few lines the two-line row would test the wrong case.
        QTRY_COMPARE(int(calls_->allLines().size()), secondLine ? 2 : 1);
        QWidget* endCall = screen->findChild<CallControlsPanel*>()->button(QStringLiteral("endCall"));
        QTest::mousePress(endCall, Qt::LeftButton);
        // The long press is a timer, which a loaded machine fires late: held on until the sheet comes.
        if (secondLine) {
            QTRY_VERIFY(root.findChild<QWidget*>(QStringLiteral("endCallSheet")));
        } else {
            // An absent sheet proves something only after the long-press time has passed, so the
            // press is held 150 ms beyond it.
            QTest::qWait(CallControlsPanel::kLongPressMs + 150);
            QVERIFY(!root.findChild<QWidget*>(QStringLiteral("endCallSheet")));
        }
        QTest::mouseRelease(endCall, Qt::LeftButton);
        // Gives the event loop a turn, so that work started by the release has run before the
        // state is read.
        QTest::qWait(20);
        // Without the sheet the press is a tap that hangs up; after the sheet it is none.
        QCOMPARE(screen->controller().state().hangingUp, !secondLine);
        if (secondLine)
            QVERIFY(root.findChild<QWidget*>(QStringLiteral("endThisCall")));
    }

    // End call tells the server once and returns where the user was (the messenger with nothing
    // below); Escape leaves the screen and keeps the call in its line.
    void leavingTheScreen_data()
    {
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<bool>("escape");
        QTest::newRow("End call, from the chat") << true << false;
        QTest::newRow("End call, nothing below") << false << false;
        QTest::newRow("Escape keeps the line") << true << true;
    }
    // Uses a real router, because where the screen leads on leaving depends on the pages below it.
    // The screen is opened over a chat or in its place, left by End call or Escape, and then
    // location, line count and the server's journal are compared.
    void leavingTheScreen()
    {
        QFETCH(bool, pushed);
        QFETCH(bool, escape);
        const QString conversation = seedConversation();
        const QString room = makeRoom();
        FixedRedirectSession session(true, false);
        AppRouter router(session);
        // The factory runs whenever the router opens the voice route, so the screen gets its
        // parameters from the location, as it does in the application.
        router.setPageFactory(QString::fromLatin1(routes::kVoice), [this](const RouteState& state, AppRouter&) {
            return new VoiceCallScreen(CallRouteParams::fromLocation(state.location), services());
        });
        router.start();
        // Navigation is asynchronous, so each start, go and push is followed by settle();
        // currentPage() could otherwise still be the page before.
        QCoro::waitFor(router.settle());
        const QString chat = QStringLiteral("/dashboard/messenger/") + conversation;
        router.go(chat);
        QCoro::waitFor(router.settle());
        CallRouteParams params;
        params.convId = conversation;
        params.room = room;
        // push() keeps the chat below the call screen, while go() replaces it and leaves nothing
        // to return to. This decides the location expected at the end.
        if (pushed)
            router.push(callRouteLocation(params));
        else
            router.go(callRouteLocation(params));
        QCoro::waitFor(router.settle());
        auto* screen = qobject_cast<VoiceCallScreen*>(router.currentPage());
        // The cast gives null when the router ended up on another page, for example after a
        // redirect, and the test stops here before using it.
        QVERIFY(screen);
        QWidget* window = router.view();
        window->show();
        QTRY_VERIFY(!screen->controller().state().settingUp);
        QCOMPARE(calls_->lineCount(), 1);

        if (escape) {
            // Qt hands shortcuts to the active window, so the key is sent only after the window
            // system has really made this one active.
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTest::keyClick(screen, Qt::Key_Escape);
        } else {
            screen->findChild<CallControlsPanel*>()->button(QStringLiteral("endCall"))->click();
        }
        QTRY_COMPARE(router.currentLocation(), pushed ? chat : QStringLiteral("/dashboard/messenger"));
        if (escape) {
            QCOMPARE(calls_->lineCount(), 1);
            // A wrong call-ended request would arrive a little later, so the empty journal is read
            // after a short wait.
            QTest::qWait(50);
            QCOMPARE(server_.journal(QStringLiteral("/messenger/call-ended")).size(), 0);
            return;
        }
        // The line is already gone once the location has changed, so it is compared directly. The
        // request travels on its own and is waited for in the next step.
        QCOMPARE(calls_->lineCount(), 0);
        QTRY_COMPARE(server_.journal(QStringLiteral("/messenger/call-ended")).size(), 1);
        const QJsonObject body =
            server_.journal(QStringLiteral("/messenger/call-ended"))[0].toObject().value("body").toObject();
        // The whole object is compared, so an additional field fails as surely as a missing one.
        QCOMPARE(body, (QJsonObject{{"conversationId", conversation}, {"roomName", room}}));
    }

    // The join dialog: a card in the window, not a window of its own; the creator's letter or "?",
    // the title or "Room", the password field only when one is needed; Enter in it accepts with
    // its text; one filled button.
    void joinDialogShowsTheRoom_data()
    {
        QTest::addColumn<std::optional<PublicRoomInfo>>("info");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("password");
        // An empty optional stands for a lookup that gave nothing: the dialog still opens, with
        // "?" and "Room" in place of the unknown name and title.
        QTest::newRow("lookup failed") << std::optional<PublicRoomInfo>() << "?"
                                       << "Room" << false;
        // The letter is the first one of the creator's name in upper case, "ann" giving "A". The
        // final true is what brings the password field.
        QTest::newRow("named, password") << std::optional<PublicRoomInfo>(PublicRoomInfo{"ann", {}, "Standup", true})
                                         << "A"
                                         << "Standup" << true;
        // The lookup answered here, but with empty strings, which have to lead to the same
        // fallbacks as no answer.
        QTest::newRow("empty name and title") << std::optional<PublicRoomInfo>(PublicRoomInfo{"", {}, "", false}) << "?"
                                              << "Room" << false;
    }
    void joinDialogShowsTheRoom()
    {
        QFETCH(std::optional<PublicRoomInfo>, info);
        QFETCH(QString, letter);
        QFETCH(QString, title);
        QFETCH(bool, password);
        QWidget root;
        root.resize(900, 600);
        root.show();
        JoinRoomDialog* dialog = JoinRoomDialog::show(&root, info);
        QVERIFY(!dialog->isWindow());
        QCOMPARE(dialog->window(), &root);
        // White text in the style sheet marks the filled button. Enter has it and Cancel has not,
        // which leaves one button standing out.
        QVERIFY(dialog->enterButton()->styleSheet().contains(QStringLiteral("color: white")));
        QVERIFY(!dialog->cancelButton()->styleSheet().contains(QStringLiteral("color: white")));
        QCOMPARE(dialog->findChild<QLabel*>("creatorAvatar")->text(), letter);
        QCOMPARE(dialog->findChild<QLabel*>("roomTitle")->text(), title);
        auto* field = dialog->findChild<QLineEdit*>("passwordField");
        // Without a password the field is not created at all, so a lookup by name finds null and
        // not a hidden widget.
        QCOMPARE(field != nullptr, password);
        if (const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(300);
            root.grab().save(QStringLiteral("%1/join_%2.png").arg(dir, QString::fromLatin1(QTest::currentDataTag())));
        }
        // The spy is attached before the dialog is accepted, since a signal sent earlier would not
        // be recorded.
        QSignalSpy closed(dialog, &ModalOverlay::closed);
        if (field) {
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QTest::keyClicks(field, "pw");
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            dialog->enterButton()->click();
        }
        // Exactly one signal: Return in the field must not accept twice, once through the field
        // and once through a button.
        QCOMPARE(closed.size(), 1);
        // The signal carries the password as typed, "pw" here. Entering a room without one gives
        // an empty string.
        QCOMPARE(closed.at(0).at(0), QVariant(password ? QStringLiteral("pw") : QString()));
    }

    // A public room link: the lookup, the join dialog, then Enter takes the screen on to the
    // signed-in join and into the room; Cancel leaves without one.
    void publicRoomEnterJoinsTheRoom_data()
    {
        QTest::addColumn<bool>("enter");
        QTest::newRow("enter") << true;
        QTest::newRow("cancel") << false;
    }
    // Follows a public link from the code alone to the connected room. The code comes from a room
    // really created on the server, so the lookup, the signed-in join and the connection run with
    // matching data; the cancel row proves that the join waits for the user's answer.
    void publicRoomEnterJoinsTheRoom()
    {
        QFETCH(bool, enter);
        const QString code = server_
                                 .request("POST", "/voice/rooms/public", QJsonObject{{"title", "Standup"}},
                                          {{"Authorization", "Bearer " + me_.accessToken.toUtf8()}})
                                 .json()
                                 .value("code")
                                 .toString();
        QVERIFY(!code.isEmpty());
        CallRouteParams params;
        params.publicCode = code;
        QWidget root;
        root.resize(600, 900);
        auto* screen = new VoiceCallScreen(params, services(), &root);
        screen->resize(root.size());
        root.show();
        JoinRoomDialog* dialog = nullptr;
        // The assignment is part of the condition, so each retry searches again until the dialog
        // exists and is visible. It comes only after the lookup has answered.
        QTRY_VERIFY((dialog = root.findChild<JoinRoomDialog*>()) && dialog->isVisible());
        QTRY_COMPARE(dialog->findChild<QLabel*>("roomTitle")->text(), QStringLiteral("Standup"));
        // The click comes from a running event loop, as a user's does: what the dialog posts on
        // closing is then handled in the order it was posted.
        QPushButton* button = dialog->findChild<QPushButton*>(enter ? "enterButton" : "cancelButton");
        QEventLoop loop;
        // With a zero delay the timer fires once exec() is running, which puts the click inside
        // the loop.
        QTimer::singleShot(0, &loop, [&] {
            QTest::mouseClick(button, Qt::LeftButton);
            // The quit is queued behind whatever the click posted, so the loop handles that first.
            // A direct quit() would end it with those events still waiting.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        const QString joinAuth = "/voice/rooms/public/" + code + "/join-auth";
        if (!enter) {
            // The dialog leaves the tree after its closing work, so it is waited for; then the
            // journal shows that no join was asked for.
            QTRY_VERIFY(!root.findChild<JoinRoomDialog*>());
            QCOMPARE(server_.journal(joinAuth).size(), 0);
            return;
        }
        QTRY_COMPARE(server_.journal(joinAuth).size(), 1);
        // The server's answer comes first and the connection to the media server after it, so the
        // two are waited for in that order. The name check then ties the connection to this link's
        // code.
        QTRY_COMPARE(hub_->connects().size(), size_t(1));
        QCOMPARE(hub_->connects()[0].roomName, "public-" + code);
        QTRY_COMPARE(calls_->lineCount(), 1);
    }

    // The way back sits at the leading edge: the left one in English, the right one in Arabic.
    void backArrowAtTheLeadingEdge_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("right");
        QTest::newRow("en") << "en" << false;
        QTest::newRow("ar") << "ar" << true;
    }
    // The window is landscape, so the back arrow is the floating one. English and Arabic use the
    // same size, which leaves the direction as the only cause of a change of side.
    void backArrowAtTheLeadingEdge()
    {
        QFETCH(QString, language);
        QFETCH(bool, right);
        QWidget root;
        root.resize(1200, 700);
        (new LocalizationScope(&root))->setLocale(language);
        root.setLayoutDirection(right ? Qt::RightToLeft : Qt::LeftToRight);
        auto* screen = new VoiceCallScreen(
            CallRouteParams::fromLocation(Location("/dashboard/voice?convId=c1&outgoing=1&calleeId=u-42")), services(),
            &root);
        screen->resize(root.size());
        root.show();
        auto* back = screen->findChild<QWidget*>(QStringLiteral("landscapeMinimizeButton"));
        QTRY_VERIFY(back->isVisible());
        const QRect box(back->mapTo(screen, QPoint(0, 0)), back->size());
        // The button's centre is compared with the middle of the screen, x 600 at this width: a
        // centre at 30 is the left side, one at 1170 the right.
        QCOMPARE(box.center().x() > screen->width() / 2, right);
    }

    // Add person is in reach at every window shape (the top bar in portrait, the trailing top
    // corner where there is no top bar) and says how it went in the reader's language.
    void addPersonAtEveryShape_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("joinStatus");  // 0: the join works
        QTest::addColumn<QString>("said");    // "sent", "failed" or "gone"
        QTest::newRow("landscape") << QSize(1200, 700) << "en" << 0 << "sent";
        QTest::newRow("landscape, Arabic") << QSize(1200, 700) << "ar" << 0 << "sent";
        QTest::newRow("portrait, refused") << QSize(500, 820) << "en" << 500 << "failed";
        // 720 by 720 is not wider than tall and so counts as portrait. The 404 has a message of
        // its own, that the call was not found, while 400 and 500 both say that the invitation
        // failed.
        QTest::newRow("square, call gone") << QSize(720, 720) << "en" << 404 << "gone";
        QTest::newRow("landscape, refused, Russian") << QSize(1000, 640) << "ru" << 400 << "failed";
    }
    // Finds the one visible Add person button, opens the user search through it, picks the only
    // result and compares the bar's text with the reader's language. The refused rows also check
    // that nobody is invited once the join request has failed.
    void addPersonAtEveryShape()
    {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        QFETCH(int, joinStatus);
        QFETCH(QString, said);
        const QString room = makeRoom();
        hub_->joinPuppet(room, QStringLiteral("bob"), QStringLiteral("Bob"));
        QWidget root;
        root.resize(size);
        (new LocalizationScope(&root))->setLocale(language);
        const bool rtl = language == QLatin1String("ar");
        root.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        QList<std::optional<QString>> invited;
        VoiceCallController::Services with = services();
        // Answers with the same user whatever was typed. The lambda captures nothing, which
        // matters for a coroutine: captures live in the lambda object and not in the coroutine's
        // frame, so they could be gone when it resumes.
        with.searchUsers = [](QString) -> QCoro::Task<std::vector<UserSearchEntity>> {
            co_return std::vector<UserSearchEntity>{
                UserSearchEntity{"u-ann", QString("ann"), "Ann", std::nullopt, "ann@example.com", std::nullopt}};
        };
        // Records the invited user's id in place of sending anything, so the test can tell whether
        // and how often an invitation was made.
        with.inviteToCall = [&invited](QString, QString, std::optional<QString> invitee) { invited << invitee; };
        auto* screen = new VoiceCallScreen(CallRouteParams::fromLocation(Location("/dashboard/voice?room=" + room)),
                                           std::move(with), &root);
        screen->resize(root.size());
        root.show();
        QTRY_VERIFY(!screen->controller().state().settingUp);
        const bool landscape = size.width() > size.height();
        QCOMPARE(screen->isLandscape(), landscape);

        QToolButton* add = nullptr;
        // The suffix starts after the letter a, so it fits both addParticipantButton and
        // landscapeAddParticipantButton in spite of the different case. Both can exist at once;
        // exactly one may be visible.
        for (auto* button : screen->findChildren<QToolButton*>())
            if (button->objectName().endsWith(QLatin1String("ddParticipantButton")) && button->isVisible()) {
                QVERIFY2(!add, "one Add person at a time");
                add = button;
            }
        QVERIFY2(add, "Add person is shown");
        QCOMPARE(add->objectName(),
                 landscape ? QStringLiteral("landscapeAddParticipantButton") : QStringLiteral("addParticipantButton"));
        const QRect box(add->mapTo(screen, QPoint(0, 0)), add->size());
        QVERIFY(screen->rect().contains(box));
        QCOMPARE(box.center().x() > screen->width() / 2, !rtl);  // at the trailing edge
        QCOMPARE(add->toolTip(), screen->texts().voiceAddParticipant());

        // Scripted after setup has ended, so the refusal meets the request made for the invitation
        // and not the screen's own way into the room. The message in the answer is odd on purpose:
        // the expected bar text below has no trace of it.
        if (joinStatus)
            server_.scriptAnswer("/voice/rooms/" + room + "/join", joinStatus,
                                 QJsonObject{{"message", "room is on fire"}, {"error", "bad_room"}});
        add->click();
        UserSearchView* search = nullptr;
        QTRY_VERIFY((search = root.findChild<UserSearchView*>()) && search->isVisible());
        // Typing starts the search, and its result arrives later, so the row is waited for before
        // it is picked.
        search->searchField()->setText(QStringLiteral("an"));
        QTRY_COMPARE(search->list()->count(), 1);
        emit search->list()->itemClicked(search->list()->item(0));
        const AppLocalizations& t = screen->texts();
        // The person is named by "@" and the user name, not by the id that goes to inviteToCall.
        // The texts come from the screen's own table, which keeps the expectation in the language
        // of the row.
        const QString expected = said == "sent" ? t.voiceInvitationSent("@ann")
            : said == "gone"                    ? t.voiceCallNotFound()
                                                : t.voiceInviteFailed("@ann");
        // Looks the bar up afresh on each retry, since it does not exist until the answer is in.
        // No visible bar reads as an empty text, which matches none of the expected ones.
        const auto bar = [screen] {
            TransientBar* shown = TransientBar::current(screen);
            return shown && shown->isVisible() ? shown->text() : QString();
        };
        QTRY_COMPARE(bar(), expected);
        // The bar's text alone would not show whether the invitation went out. A refused join has
        // to leave this list empty.
        QCOMPARE(invited,
                 said == "sent" ? QList<std::optional<QString>>{QString("u-ann")} : QList<std::optional<QString>>{});
    }

    // The call's back arrow leaves a strip above the signed-in screens; it leads back into the same
    // call (no new room, no new token) and goes once the call has ended.
    void backArrowLeavesAWayBack()
    {
        const QString conversation = seedConversation();
        FixedRedirectSession session(true, false);
        AppRouter router(session);
        QPointer<DesktopShell> frame;
        router.setShellFactory([this, &frame](AppRouter& r, QWidget* content) {
            auto* shell = new DesktopShell(ShortcutActions{});
            shell->setContent(content);
            // The banner's action pushes the voice route with no parameters at all, so the screen
            // opened through it must take the room and the callee from the call state.
            shell->addBanner(makeReturnToCallBanner(*calls_, [&r] { r.push(QString::fromLatin1(routes::kVoice)); }));
            frame = shell;
            return shell;
        });
        router.setPageFactory(QString::fromLatin1(routes::kVoice), [this](const RouteState& state, AppRouter&) {
            return new VoiceCallScreen(CallRouteParams::fromLocation(state.location), services());
        });
        router.start();
        QCoro::waitFor(router.settle());
        const QString chat = QStringLiteral("/dashboard/messenger/") + conversation;
        router.go(chat);
        QCoro::waitFor(router.settle());
        QWidget* window = router.view();
        (new LocalizationScope(window))->setLocale(QStringLiteral("en"));
        window->resize(1200, 700);
        window->show();
        QVERIFY(frame);
        auto* banner = frame->findChild<ReturnToCallBanner*>();
        QVERIFY(banner);
        // There is no line yet, so the strip is in the frame but hidden.
        QVERIFY(!banner->isVisible());

        CallRouteParams params;
        params.convId = conversation;
        // An outgoing call without a room in the route makes the screen ask the server for one,
        // which is why the number of such requests is noted below.
        params.outgoing = true;
        params.callee = QStringLiteral("Bob");
        router.push(callRouteLocation(params));
        QCoro::waitFor(router.settle());
        auto* screen = qobject_cast<VoiceCallScreen*>(router.currentPage());
        QVERIFY(screen);
        QTRY_VERIFY(!screen->controller().state().settingUp);
        // Copied out of the state, because the value is needed after this screen has been left.
        const std::optional<QString> room = screen->controller().state().roomName;
        QVERIFY(room);
        // The count before leaving is the baseline: coming back must not raise it.
        const qsizetype made = server_.journal(QStringLiteral("/voice/rooms")).size();

        screen->findChild<QToolButton*>(QStringLiteral("landscapeMinimizeButton"))->click();
        QTRY_COMPARE(router.currentLocation(), chat);
        // The line belongs to the call state and not to the screen, so it is still there when the
        // screen has gone.
        QCOMPARE(calls_->lineCount(), 1);
        QTRY_VERIFY(banner->isVisible());
        auto* back = banner->findChild<QPushButton*>(QStringLiteral("returnToCall"));
        QCOMPARE(back->text(), QStringLiteral("Return to call"));
        QCOMPARE(banner->findChild<QLabel*>(QStringLiteral("returnToCallStatus"))->text(),
                 QStringLiteral("Call in progress"));
        QCOMPARE(banner->calleeText(), QStringLiteral("Bob"));

        back->click();
        QCoro::waitFor(router.settle());
        auto* again = qobject_cast<VoiceCallScreen*>(router.currentPage());
        QVERIFY(again && again != screen);
        QTRY_VERIFY(!again->controller().state().settingUp);
        // Same room, no connecting phase, no further room request and no join request: together
        // these show that the running line was taken over and not dialled again.
        QCOMPARE(again->controller().state().roomName, room);
        QVERIFY(!again->controller().state().connecting);
        QCOMPARE(server_.journal(QStringLiteral("/voice/rooms")).size(), made);
        QCOMPARE(server_.journal(QStringLiteral("/voice/rooms/") + *room + QStringLiteral("/join")).size(), 0);

        again->findChild<CallControlsPanel*>()->button(QStringLiteral("endCall"))->click();
        // The second screen was pushed over the chat as well, so ending the call leads back to it.
        // The banner follows the line count and hides again.
        QTRY_COMPARE(router.currentLocation(), chat);
        QCOMPARE(calls_->lineCount(), 0);
        QTRY_VERIFY(!banner->isVisible());
    }

    // The consent question speaks the reader's language, with the other person's name escaped and
    // in bold wherever the language puts it.
    void consentQuestionInTheReadersLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("body");
        // The name itself has angle brackets, so that a body which does not escape it would lose
        // it as an unknown tag. The expected text is the plain form, with the brackets as typed.
        QTest::newRow("en, start") << "en" << false
                                   << "<Ann> wants to start the meeting's recording.\nYour voice will be recorded.";
        // A recording already running changes the first sentence and adds a third line, that
        // declining means leaving the call.
        QTest::newRow("en, running") << "en" << true
                                     << "<Ann> is running the meeting's recording.\nYour voice will be recorded.\n"
                                        "If you decline, you will leave the call.";
        QTest::newRow("ru, start") << "ru" << false
                                   << QString::fromUtf8("<Ann> хочет начать запись встречи.\nВаш голос будет записан.");
        // The name stands in the middle of the Arabic sentence and not at its start, so the bold
        // part cannot be a fixed prefix.
        QTest::newRow("ar, start") << "ar" << false
                                   << QString::fromUtf8("يريد <Ann> بدء التسجيل للاجتماع.\nسيُسجَّل صوتك.");
    }
    void consentQuestionInTheReadersLanguage()
    {
        QFETCH(QString, language);
        QFETCH(bool, running);
        QFETCH(QString, body);
        QWidget root;
        root.resize(900, 700);
        auto* scope = new LocalizationScope(&root);
        scope->setLocale(language);
        root.show();
        auto* dialog = ConsentDialog::show(&root, ConsentDialogRequest{"<Ann>", false, running}, scope->table());
        // bodyText() gives the plain wording, while the label's own text is the rich form. Both
        // are checked: the first for the sentence, the second for the escaped name inside the bold
        // tags.
        QCOMPARE(dialog->bodyText(), body);
        const QString shown = dialog->findChild<QLabel*>(QStringLiteral("consentBody"))->text();
        QVERIFY2(shown.contains(QStringLiteral("<b>&lt;Ann&gt;</b>")), qPrintable(shown));
        QVERIFY(!shown.contains(QChar(0x1)));
    }

    // Whatever the asker is called, the question stays inside its card and reads in the reader's
    // direction: a name without spaces is cut to a line, a right-to-left one cannot turn an English
    // sentence around.
    void consentQuestionHoldsAnyName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        const QString arabic = QStringLiteral("\u0645\u062D\u0645\u062F");
        // 64 wide letters without a space offer no place to wrap, so an uncut name would push the
        // card beyond its width.
        QTest::newRow("long, en") << "en" << QString(64, QLatin1Char('W')) << Qt::LeftToRight;
        QTest::newRow("long, ar") << "ar" << QString(64, QLatin1Char('W')) << Qt::RightToLeft;
        // An English sentence that begins with an Arabic name would be taken as right-to-left if
        // its direction were read from the first strong letter.
        QTest::newRow("arabic, en") << "en" << arabic << Qt::LeftToRight;
        QTest::newRow("latin, ar") << "ar" << QStringLiteral("Ann") << Qt::RightToLeft;
    }
    void consentQuestionHoldsAnyName()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(Qt::LayoutDirection, direction);
        QWidget root;
        root.resize(900, 700);
        auto* scope = new LocalizationScope(&root);
        scope->setLocale(language);
        root.show();
        // isolatedName() wraps the name in direction controls, so it keeps its own direction
        // without affecting the sentence around it.
        auto* dialog =
            ConsentDialog::show(&root, ConsentDialogRequest{isolatedName(name), false, false}, scope->table());
        auto* body = dialog->findChild<QLabel*>(QStringLiteral("consentBody"));
        QTRY_VERIFY(body->isVisible());
        // A label whose smallest width is above its real one holds a word that does not fit, which
        // is how an uncut name would show up.
        QVERIFY2(body->minimumSizeHint().width() <= body->width(),
                 qPrintable(QString::number(body->minimumSizeHint().width())));
        QTextDocument shown;
        // The rich text is parsed by a document as Qt would lay it out, so the direction compared
        // is that of the resulting paragraph and not of the raw string.
        shown.setHtml(body->text());
        QCOMPARE(shown.firstBlock().textDirection(), direction);
        // A long name may be shortened, so just its first 20 characters have to remain; left(20)
        // returns a shorter name whole. The direction controls are removed first, as they would
        // stand between the characters being compared.
        QVERIFY(withoutBidiControls(shown.toPlainText()).contains(name.left(20)));
    }

    // A name of nothing but spaces counts as none: Return leaves the dialog open and sends no
    // signal. With a real name it closes once and hands the name over without the spaces around
    // it.
    void guestDialogNeedsAName()
    {
        QWidget root;
        root.resize(900, 600);
        root.show();
        GuestNameDialog* dialog = GuestNameDialog::show(&root, QStringLiteral("Ann"));
        QSignalSpy closed(dialog, &ModalOverlay::closed);
        QLineEdit* field = dialog->nameField();
        QTest::keyClicks(field, "   ");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(closed.isEmpty());
        // The three spaces are still in the field, so it now holds them, then "Zed" and one more
        // space. The expected "Zed" therefore shows trimming at both ends.
        QTest::keyClicks(field, "Zed ");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0), QVariant(QStringLiteral("Zed")));
    }

    // One chip per line; the shown one does nothing, a held one asks to switch; labels fall back
    // to the room name's first 8 characters.
    void lineSwitcherChips()
    {
        LineSwitcher switcher;
        // The lines have no room object, since chips need just the room name and the caller's
        // name. Three label cases follow: a long room name, a known person, and a room name of
        // exactly 8 characters.
        std::vector<CallLine> lines{
            {nullptr, "room-with-a-long-name", {}, {}, {}},
            {nullptr, "short", {}, {}, QStringLiteral("Bob")},
            {nullptr, "r-8chars", {}, {}, {}},
        };
        // The second argument is the room name of the line on show, here the middle one.
        switcher.setLines(lines, QStringLiteral("short"));
        const auto chips = switcher.chips();
        QCOMPARE(chips.size(), size_t(3));
        // A person's name wins over the room name. Otherwise the first 8 characters are taken:
        // "room-with-a-long-name" gives "room-wit", and "r-8chars" stays whole.
        QCOMPARE(LineChip::labelFor(lines[0]), QStringLiteral("room-wit"));
        QCOMPARE(LineChip::labelFor(lines[1]), QStringLiteral("Bob"));
        QCOMPARE(LineChip::labelFor(lines[2]), QStringLiteral("r-8chars"));
        QStringList chosen;
        connect(&switcher, &LineSwitcher::lineChosen, &switcher, [&](const QString& room) { chosen << room; });
        // The shown line is clicked first and must add nothing, so the list ends with the other
        // line alone. The signal carries the full room name, not the shortened label.
        chips[1]->click();
        chips[0]->click();
        QCOMPARE(chosen, QStringList{"room-with-a-long-name"});
    }
};

// Creates the application object the widgets need and runs the slots. The class with Q_OBJECT is
// defined in this source file, so its generated meta-object code has to be included here, after
// the class.
QTEST_MAIN(VoiceCallScreenTest)
#include "voice_call_screen_test.moc"
