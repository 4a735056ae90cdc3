/*
 * Runs ShellMessengerLink against a test server and checks when it connects and how its call
 * sheets open, answer and close. Each link case builds a Frame, a rig with stored credentials plus
 * a bare widget the link is attached to. Call cases wait for the socket and then emit invites from
 * the server. Results are read from the link's open sheets, the locations it pushed and the events
 * the server recorded. The screenshot cases open the sheet alone, without a link.
 */
#include "app/core/testing/wait.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/messenger/presentation/shell/incoming_call_sheet.h"
#include "app/features/messenger/presentation/shell/shell_messenger_link.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"
#include "app/l10n/localization_scope.h"

#include <QJsonArray>
#include <QLabel>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

class ShellMessengerLinkTest : public QObject {
    Q_OBJECT

    MessengerServerFixture fx_;

    // The shell owns the link, so the plain pointer dangles once the shell is reset, until attach
    // sets it again. Members are destroyed in reverse order: shell and link go before the rig,
    // whose objects the link refers to.
    struct Frame {
        std::unique_ptr<MessengerRig> rig;
        std::unique_ptr<QWidget> shell;
        ShellMessengerLink* link = nullptr;
        QStringList pushed;
    };

    // Without storeUserId the store holds a token but no user id. Without show the shell stays
    // hidden, so a case can choose when the first frame is drawn.
    std::unique_ptr<Frame> frame(bool storeUserId = true, bool show = true)
    {
        auto f = std::make_unique<Frame>();
        f->rig = fx_.rig(fx_.me);
        f->rig->secureStore.entries.insert("access_token", fx_.me.accessToken);
        if (storeUserId)
            f->rig->secureStore.entries.insert("user_id", fx_.me.userId);
        f->shell = std::make_unique<QWidget>();
        f->shell->resize(900, 640);
        attach(*f);
        if (show)
            f->shell->show();
        return f;
    }

    // The push callback keeps the Frame's address, so a Frame must not move while its link lives;
    // frame() therefore makes it on the heap. The shell has to exist before this call.
    void attach(Frame& f)
    {
        Frame* raw = &f;
        f.link = new ShellMessengerLink(f.shell.get(),
                                        {*f.rig->bloc, *f.rig->invites, f.rig->source, f.rig->secure,
                                         [raw](const QString& l) { raw->pushed << l; }});
    }

    int socketConnects() { return int(socketEntries(fx_.server, "connect").size()); }

    void invite(const QJsonObject& payload) { fx_.server.emitEvent("call_invite", payload, fx_.me.userId); }

private slots:
    void initTestCase() { QVERIFY2(fx_.start(), qPrintable(fx_.server.errorString())); }

    // Cases compare connection and event counts with fixed numbers, so each has to start from a
    // reset server.
    void init() { QVERIFY(fx_.reset()); }

    void connectsOnceAfterTheFirstFrame()
    {
        auto f = frame();
        QTRY_COMPARE(fx_.server.sockets().size(), 1);
        QCOMPARE(fx_.server.sockets().first().toObject().value("userId").toString(), fx_.me.userId);
        QCOMPARE(f->rig->bloc->state().currentUserId, std::optional<QString>(fx_.me.userId));
        // A new frame over a messenger already connected for the stored user adds nothing.
        f->shell.reset();
        // Resetting the old shell destroyed its link as well, so any further connect could only
        // come from the new one. The rig, and with it the connected bloc, stays the same.
        f->shell = std::make_unique<QWidget>();
        attach(*f);
        f->shell->show();
        // Nothing signals that a connect did not happen, so the case gives it 100 ms to show up.
        QTest::qWait(100);
        QCOMPARE(socketConnects(), 1);
    }

    // With no stored id there is nothing to match against the connected user, so a second frame
    // connects again and the count goes from 1 to 2.
    void withoutAStoredUserEveryFrameConnects()
    {
        auto f = frame(false);
        QTRY_COMPARE(socketConnects(), 1);
        QVERIFY(!f->rig->bloc->state().currentUserId);
        f->shell = std::make_unique<QWidget>();
        attach(*f);
        f->shell->show();
        QTRY_COMPARE(socketConnects(), 2);
    }

    void aHiddenFrameWaitsForItsFirstFrame()
    {
        auto f = frame(true, false);
        QTest::qWait(100);
        QCOMPARE(socketConnects(), 0);
        f->shell->show();
        QTRY_COMPARE(socketConnects(), 1);
    }

    // Each row gives the invite, the button to press, the location expected on the router and the
    // call_ended payload expected at the server. An empty location means no push, an empty payload
    // means no event.
    void theSheetAnswersTheCall_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QJsonObject>("ended");
        const QJsonObject plain{{"roomName", "r1"}, {"conversationId", "c1"}, {"fromUserName", "Test User"}};
        QTest::newRow("accept") << plain << true << "/dashboard/voice?room=r1&convId=c1&incoming=1&callee=Test%20User"
                                << QJsonObject{};
        QTest::newRow("decline") << plain << false << "" << QJsonObject{{"conversationId", "c1"}, {"roomName", "r1"}};
        // Without a conversation id, declining closes the sheet but sends nothing.
        QTest::newRow("decline without a conversation")
            << QJsonObject{{"roomName", "r1"}, {"fromUserName", "Test User"}} << false << "" << QJsonObject{};
        // The & and = inside the values must come out as %26 and %3D; left as they are, they would
        // add a publicCode parameter to the location.
        QTest::newRow("a hostile room name stays one value")
            << QJsonObject{{"roomName", "x&publicCode=y"}, {"conversationId", "c&d=1"}, {"fromUserName", "Eve"}} << true
            << "/dashboard/voice?room=x%26publicCode%3Dy&convId=c%26d%3D1&incoming=1&callee=Eve" << QJsonObject{};
        // The missing conversation id drops convId altogether, and the missing name becomes User.
        // In the key, + / and = are escaped as %2B, %2F and %3D.
        QTest::newRow("key, avatar and no name")
            << QJsonObject{{"roomName", "r2"}, {"e2eeKey", "k+/="}, {"fromUserAvatar", "https://a/b.png"}} << true
            << "/dashboard/voice?room=r2&incoming=1&e2ee=k%2B%2F%3D&callee=User&calleeAvatar=https%3A%2F%2Fa%2Fb.png"
            << QJsonObject{};
    }

    void theSheetAnswersTheCall()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(bool, accept);
        QFETCH(QString, location);
        QFETCH(QJsonObject, ended);
        auto f = frame();
        QTRY_VERIFY(f->rig->source.isSocketConnected());
        // Both ends must know the socket first, or the invite could be emitted before there is
        // anyone to receive it.
        QTRY_VERIFY(fx_.server.sockets().size() == 1);
        invite(payload);
        QTRY_COMPARE(f->link->openSheets().size(), size_t(1));
        IncomingCallSheet* sheet = f->link->openSheets().front();
        const QString name = payload.value("fromUserName").toString();
        QCOMPARE(sheet->findChild<QLabel*>("incomingCallCaller")->text(), name.isEmpty() ? "User" : name);
        // The name comes from the caller, so markup in it must not be rendered.
        QCOMPARE(sheet->findChild<QLabel*>("incomingCallCaller")->textFormat(), Qt::PlainText);

        // Neither a click beside the card nor Escape dismisses it.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QCOMPARE(f->link->openSheets().size(), size_t(1));

        QTest::mouseClick(accept ? sheet->acceptButton() : sheet->declineButton(), Qt::LeftButton);
        QTRY_VERIFY(f->link->openSheets().empty());
        QVERIFY(!f->link->openCallRoom());
        // Comparing the whole list also catches a location pushed twice.
        QCOMPARE(f->pushed, location.isEmpty() ? QStringList{} : QStringList{location});
        if (!ended.isEmpty()) {
            QTRY_COMPARE(socketEvents(fx_.server, "call_ended").size(), 1);
            // A queued action: it carries its own id for the server's answer.
            QJsonObject sent = socketEvents(fx_.server, "call_ended").first();
            // Taking the id out checks that it is there and leaves the other fields to be compared
            // exactly, as its value is not known beforehand.
            QVERIFY(!sent.take("clientActionId").toString().isEmpty());
            QCOMPARE(sent, ended);
        }
        // Gives an unwanted call_ended time to arrive before its absence is checked.
        QTest::qWait(50);
        if (ended.isEmpty())
            QVERIFY(socketEvents(fx_.server, "call_ended").isEmpty());
    }

    void oneSheetPerRoomAndTheCallerHangingUpClosesIt()
    {
        auto f = frame();
        QTRY_VERIFY(f->rig->source.isSocketConnected());
        const QJsonObject payload{{"roomName", "r1"}, {"conversationId", "c1"}, {"fromUserName", "Test User"}};
        invite(payload);
        QTRY_COMPARE(f->link->openSheets().size(), size_t(1));
        invite(QJsonObject{{"roomName", "r1"}, {"conversationId", "c1"}, {"fromUserName", "Test User 2"}});
        // The changed name shows that the second invite has reached the bloc; only then does a
        // count of one prove that no second sheet was opened.
        QTRY_COMPARE(f->rig->invites->state().pendingInvite->value("fromUserName").toString(),
                     QStringLiteral("Test User 2"));
        QCOMPARE(f->link->openSheets().size(), size_t(1));

        // Another room's end leaves it; this room's end closes it and opens nothing.
        fx_.server.emitEvent("call_ended", QJsonObject{{"roomName", "r9"}}, fx_.me.userId);
        // The end of r9 should have no visible effect, so there is only a fixed wait before
        // checking that the sheet for r1 is still open.
        QTest::qWait(100);
        QCOMPARE(f->link->openSheets().size(), size_t(1));
        fx_.server.emitEvent("call_ended", QJsonObject{{"roomName", "r1"}, {"conversationId", "c1"}}, fx_.me.userId);
        QTRY_VERIFY(f->link->openSheets().empty());
        QVERIFY(f->pushed.isEmpty());
        QVERIFY(!f->link->openCallRoom());
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("locale");
        QTest::newRow("light en") << false << "en";
        QTest::newRow("dark ru") << true << "ru";
    }

    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(QString, locale);
        QWidget window;
        window.resize(1000, 680);
        ThemeController::attach(&window, dark ? ThemeMode::Dark : ThemeMode::Light);
        auto* scope = new LocalizationScope(&window);
        scope->setLocale(locale);
        window.setAutoFillBackground(true);
        window.show();
        IncomingCallSheet* sheet = IncomingCallSheet::open(&window, "Test User");
        // Waits until the card's lower edge meets the window's, so the picture is not taken while
        // the card is still on its way.
        QTRY_COMPARE(sheet->card()->y() + sheet->card()->height(), window.height());
        QTest::qWait(300);
        const QString path = QStringLiteral("/tmp/incoming_call_sheet_%1_%2.png").arg(dark ? "dark" : "light", locale);
        QVERIFY(window.grab().save(path));
        // The window is 1000 wide, which leaves the card room to reach its maximum width.
        QCOMPARE(sheet->card()->width(), IncomingCallSheet::kMaxWidth);
    }
};

// Supplies main with the application object the widgets need. The moc include after it is required
// because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(ShellMessengerLinkTest)
#include "shell_messenger_link_test.moc"
