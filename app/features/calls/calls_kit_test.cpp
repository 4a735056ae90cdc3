/*
 * Tests the building blocks of calls: the address of the call screen, the server's checks when a
 * call ends, the colour of a name, the pulsing avatar and the round control button. The server
 * cases send real requests to a development server that is started once and reset between cases.
 * The widget cases show real windows and read back the look they compute. A function whose name
 * ends in _data fills the table for the test of the same name, which runs once for each row.
 */
#include "app/core/api/api_exception.h"
#include "app/core/desktop/approval_widgets.h"
#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/router/app_router.h"
#include "app/core/router/location.h"
#include "app/core/router/route_paths.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fixed_redirect_session.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/call_control_button.h"
#include "app/core/theme/pulsing_avatar.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/domain/call_route.h"
#include "app/l10n/localization_scope.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

class CallsKitTest : public QObject {
    Q_OBJECT

    DevServer server_;
    FakeClock clock_;

    // A signed-in user with a conversation shared with another user; answers its id.
    QString seedConversation(const DevServer::Tokens& me)
    {
        // The second member exists just to make the conversation shared. One conversation is sent,
        // so the first id in the answer belongs to it.
        const DevServer::Tokens other = server_.mintTokens();
        const QJsonObject seed{
            {"conversations",
             QJsonArray{QJsonObject{{"members", QJsonObject{{me.userId, "MEMBER"}, {other.userId, "MEMBER"}}}}}}};
        return server_.request("POST", "/__test__/messenger/seed", seed).json().value("conversations")[0].toString();
    }

private slots:
    void initTestCase()
    {
        ThemeController::installApplicationLook();
        // A failure here ends the run: Qt Test does not go on to the test functions when
        // initTestCase fails.
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }
    // Qt Test calls this before each data row as well as before each plain test, so a conversation
    // seeded for one row is gone in the next.
    void init() { server_.reset(); }

    void callRouteEncodesAndDecodes()
    {
        CallRouteParams p;
        // The values hold characters that mean something in a query. Unescaped, "room/1&x=2" would
        // be cut at the ampersand and x would turn into a parameter of its own; escaped it is
        // "room%2F1%26x%3D2".
        p.room = QStringLiteral("room/1&x=2");
        p.convId = QStringLiteral("c 1");
        p.incoming = true;
        p.e2ee = QStringLiteral("k+/=");
        p.callee = QStringLiteral("Ann Lee");
        const QString location = callRouteLocation(p);
        QVERIFY(location.startsWith(
            QStringLiteral("/dashboard/voice?room=room%2F1%26x%3D2&convId=c%201&incoming=1&e2ee=")));
        // Form decoding reads a plus as a space, which would turn the key "k+/=" into "k /=". It
        // therefore has to be escaped.
        QVERIFY(!location.contains(QLatin1Char('+')));
        QCOMPARE(CallRouteParams::fromLocation(Location(location)), p);
    }

    // The server takes the end only from a member, with both values as texts.
    void serverChecksTheEnd_data()
    {
        QTest::addColumn<QString>("who");  // "member", "stranger" or "nobody" (no token)
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("member") << "member" << QJsonObject{{"roomName", "r"}} << 200;
        QTest::newRow("no room") << "member" << QJsonObject{} << 400;
        QTest::newRow("room not a text") << "member" << QJsonObject{{"roomName", 7}} << 400;
        QTest::newRow("unknown conversation")
            << "member" << QJsonObject{{"roomName", "r"}, {"conversationId", "nope"}} << 404;
        QTest::newRow("not a member") << "stranger" << QJsonObject{{"roomName", "r"}} << 403;
        QTest::newRow("no token") << "nobody" << QJsonObject{{"roomName", "r"}} << 401;
    }

    void serverChecksTheEnd()
    {
        QFETCH(QString, who);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const DevServer::Tokens me = server_.mintTokens();
        const QString conversation = seedConversation(me);
        // Rows without an id get the seeded one, so the two 400 rows fail because of the room name
        // and not for want of a conversation. The row with "nope" keeps its own id and reaches the
        // 404.
        if (!body.contains("conversationId"))
            body.insert("conversationId", conversation);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (who != QLatin1String("nobody")) {
            // A stranger is a newly minted user: the token is valid but the user is not in the
            // conversation, which separates 403 from the 401 of a request without a token.
            const QString token = who == QLatin1String("member") ? me.accessToken : server_.mintTokens().accessToken;
            headers.append({"Authorization", "Bearer " + token.toUtf8()});
        }
        QCOMPARE(server_.request("POST", "/messenger/call-ended", body, headers).status, status);
    }

    // The expected colours are written out instead of computed, so a change to the hash or to the
    // palette fails here rather than moving both sides of the comparison together.
    void nameColourIsStableAcrossDevices_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<quint32>("argb");
        QTest::newRow("empty: hash 1, orange") << QString() << 0xFFFF8000u;
        QTest::newRow("64-digit peer key")
            << QStringLiteral("2ffc1d06387ef8bb7a34312b6c6c3f691550684508c3ce7ee3889375a18d6fa0") << 0xFF00BFFFu;
        // Hashed over UTF-16 units, so an emoji counts as its two surrogates.
        QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x98\x80") << 0xFF8000FFu;
        QTest::newRow("name and emoji") << QString::fromUtf8("Ann \xF0\x9F\x98\x80") << 0xFF0040FFu;
        QTest::newRow("a") << QStringLiteral("a") << 0xFF00BFFFu;
    }
    void nameColourIsStableAcrossDevices()
    {
        QFETCH(QString, key);
        QFETCH(quint32, argb);
        QCOMPARE(rainbowColorFor(key).rgba(), argb);
    }

    void pulsingAvatarDrawsTheTable_data()
    {
        QTest::addColumn<bool>("speaking");
        QTest::addColumn<qreal>("t");
        QTest::addColumn<QList<qreal>>("look");  // scale, glow opacity, blur, spread, ring opacity, ring width
        QTest::newRow("quiet at rest") << false << 0.0 << QList<qreal>{1, 0.12, 3, 0.5, 0.25, 2};
        QTest::newRow("quiet at peak") << false << 1.0 << QList<qreal>{1, 0.24, 6, 1, 0.40, 2};
        QTest::newRow("speaking at rest") << true << 0.0 << QList<qreal>{1, 0.6, 14, 3, 0.8, 3};
        // Half way lies in the middle between rest and peak: blur (14 + 26) / 2 = 20, spread (3 +
        // 8) / 2 = 5.5, scale (1 + 1.12) / 2 = 1.06. The row thus checks that the values run
        // linearly.
        QTest::newRow("speaking half way") << true << 0.5 << QList<qreal>{1.06, 0.8, 20, 5.5, 0.9, 3};
        QTest::newRow("speaking at peak") << true << 1.0 << QList<qreal>{1.12, 1.0, 26, 8, 1.0, 3};
    }
    void pulsingAvatarDrawsTheTable()
    {
        QFETCH(bool, speaking);
        QFETCH(qreal, t);
        QFETCH(QList<qreal>, look);
        const PulsingAvatar::Look l = PulsingAvatar::lookAt(speaking, t);
        // Must keep the order of the table's `look` column, since the two lists are compared by
        // index.
        const QList<qreal> got{l.scale, l.glowOpacity, l.glowBlur, l.glowSpread, l.ringOpacity, l.ringWidth};
        // qFuzzyCompare is a relative comparison and does not work against 0; the table holds no
        // zero in this column.
        for (int i = 0; i < look.size(); ++i)
            QVERIFY2(qFuzzyCompare(got[i], look[i]), qPrintable(QStringLiteral("field %1: %2").arg(i).arg(got[i])));
    }

    void pulsingAvatarSpeedsUpAndSleepsWhileHidden()
    {
        QWidget window;
        // The window is the avatar's parent and deletes it when the test ends.
        auto* avatar = new PulsingAvatar(new QWidget, QColor(Qt::red), false, &window);
        QCOMPARE(avatar->periodMs(), 1800);
        QVERIFY(!avatar->isAnimating());  // not shown yet: no clock
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(avatar->isAnimating());
        avatar->setSpeaking(true);
        QCOMPARE(avatar->periodMs(), 400);
        QVERIFY(avatar->isAnimating());
        // The speaking values apply at once, whatever the phase.
        QVERIFY(avatar->look().ringWidth == 3 && avatar->look().glowOpacity >= 0.6);
        // Hiding the window alone must stop the animation, even while the avatar is set to
        // speaking.
        window.hide();
        QVERIFY(!avatar->isAnimating());
    }

    void callControlButtonStyles_data()
    {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("solid");
        QTest::addColumn<QString>("icon");  // "white", "faded", "brand"
        QTest::newRow("red hang-up") << QColor(0xE5, 0x39, 0x35) << true << true << "white";
        QTest::newRow("no action") << QColor(0xE5, 0x39, 0x35) << false << true << "faded";
        QTest::newRow("brand at 20 %") << withOpacity(AppColorsExtension::light().primary, 0.2) << true << false
                                       << "brand";
        // An opaque fill is not enough to count as solid: the card colour has full opacity here
        // and still takes the brand-coloured icon, like the 20 % tint above.
        QTest::newRow("card colour") << AppColorsExtension::light().card << true << false << "brand";
    }
    void callControlButtonStyles()
    {
        QFETCH(QColor, fill);
        QFETCH(bool, enabled);
        QFETCH(bool, solid);
        QFETCH(QString, icon);
        // Declared before the button, whose tap callback refers to it.
        int taps = 0;
        CallControlButton::Options o;
        o.label = QStringLiteral("Mute");
        o.color = fill;
        // Leaving the callback out is what makes the button disabled; no other option differs.
        if (enabled)
            o.onTap = [&taps] { ++taps; };
        CallControlButton button(o);
        button.resize(button.sizeHint());
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QCOMPARE(button.isSolid(), solid);
        const AppColorsExtension& c = AppColors::of(&button);
        const QColor expected = icon == "white" ? QColor(Qt::white)
            : icon == "faded"                   ? withOpacity(c.textSecondary, 0.4)
                                                : c.primary;
        QCOMPARE(button.iconColorNow(), expected);
        // The click is sent in both cases, and without a callback the count has to stay at 0.
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        QCOMPARE(taps, enabled ? 1 : 0);
    }

    void callControlButtonSizes()
    {
        CallControlButton::Options o;
        o.color = Qt::red;
        o.large = true;
        CallControlButton large(o);
        // One options object serves all three buttons, so a flag is cleared before the next one is
        // set. The sizes are read after the last change, which also shows that a button does not
        // follow later changes to the options.
        o.large = false;
        o.compact = true;
        CallControlButton compact(o);
        o.compact = false;
        CallControlButton plain(o);
        QCOMPARE(QList<int>({large.diameter(), large.iconSize()}), QList<int>({72, 32}));
        QCOMPARE(QList<int>({compact.diameter(), compact.iconSize()}), QList<int>({44, 20}));
        QCOMPARE(QList<int>({plain.diameter(), plain.iconSize()}), QList<int>({56, 24}));
    }
};

// Makes the application object that the widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(CallsKitTest)
#include "calls_kit_test.moc"
