#include "app/core/router/location.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/call_route.h"
#include "app/features/calls/presentation/call_route_page.h"
#include "app/features/calls/presentation/widgets/rainbow_color.h"

#include <QColor>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace zorva;

class CallsKitTest : public QObject {
    Q_OBJECT
private slots:
    void rainbowIsStableAndKnown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("hash");
        // One-at-a-time over UTF-16 units, low 30 bits, 0 -> 1.
        QTest::newRow("empty") << QString() << 1u;
        QTest::newRow("a") << QStringLiteral("a") << (0xCA2E9442u & 0x3FFFFFFFu);
    }
    void rainbowIsStableAndKnown()
    {
        QFETCH(QString, text);
        QFETCH(quint32, hash);
        QCOMPARE(stableStringHash(text), hash);
    }

    void rainbowPicksByHashModuloSeven()
    {
        QCOMPARE(rainbowColorFor(QString()).rgba(), 0xFFFF8000u);  // hash 1: orange
        const QString key = QStringLiteral("3f9a0c1b2d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8");
        QCOMPARE(rainbowColorFor(key), rainbowColorFor(QString(key)));
        static const QList<QRgb> palette = {0xFFFF0000, 0xFFFF8000, 0xFFFFFF00, 0xFF00FF00,
                                            0xFF00BFFF, 0xFF0040FF, 0xFF8000FF};
        QCOMPARE(rainbowColorFor(key).rgba(), palette.at(int(stableStringHash(key) % 7)));
    }

    void rainbowNamesStayReadable_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::newRow("light card") << QColor(0xFFFFFF);
        QTest::newRow("dark card") << QColor(0x142338);
    }
    // Every accent, written on either card, reads at 4.5 : 1 or better and keeps its hue; an accent
    // that already reads is left as it is.
    void rainbowNamesStayReadable()
    {
        QFETCH(QColor, background);
        const auto luminance = [](const QColor& c) {
            const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
        };
        const auto contrast = [&](const QColor& a, const QColor& b) {
            const double la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        QSet<QRgb> accents;
        for (int i = 0; accents.size() < 7 && i < 1000; ++i) {
            const QString name = QStringLiteral("user %1").arg(i);
            const QColor accent = rainbowColorFor(name);
            accents.insert(accent.rgb());
            const QColor shown = rainbowTextColorFor(name, background);
            QVERIFY2(contrast(shown, background) >= 4.5, qPrintable(name + " " + shown.name()));
            QVERIFY2(std::abs(shown.hslHue() - accent.hslHue()) <= 2, qPrintable(name + " " + shown.name()));
            if (contrast(accent, background) >= 4.5)
                QCOMPARE(shown, accent);
        }
        QCOMPARE(accents.size(), 7);
    }

    void callRouteEncodesAndDecodes()
    {
        CallRouteParams p;
        p.room = QStringLiteral("room/1&x=2");
        p.convId = QStringLiteral("c 1");
        p.incoming = true;
        p.e2ee = QStringLiteral("k+/=");
        p.callee = QStringLiteral("Ann Lee");
        const QString location = callRouteLocation(p);
        QVERIFY(location.startsWith(
            QStringLiteral("/dashboard/voice?room=room%2F1%26x%3D2&convId=c%201&incoming=1&e2ee=")));
        QVERIFY(!location.contains(QLatin1Char('+')));
        QCOMPARE(CallRouteParams::fromLocation(Location(location)), p);
    }

    void callLinesKeepOrderAndActiveRoom()
    {
        CallStateService calls;
        QSignalSpy active(&calls, &CallStateService::activeRoomChanged);
        calls.setRoom(QStringLiteral("a"));
        calls.setRoom(QStringLiteral("b"), QStringLiteral("c1"));
        calls.setRoom(QStringLiteral("a"), QStringLiteral("c2"));
        QCOMPARE(calls.lineCount(), 2);
        QCOMPARE(calls.allLines().front().conversationId, std::optional<QString>(QStringLiteral("c2")));
        QCOMPARE(calls.roomName(), std::optional<QString>(QStringLiteral("a")));
        calls.setRoom(QStringLiteral("c"));
        QVERIFY(!calls.canAddLine());
        calls.endLine(QStringLiteral("c"));
        QVERIFY(calls.canAddLine());
        QCOMPARE(calls.roomName(), std::nullopt);
        QCOMPARE(active.count(), 5);
    }

    void pageShowsTheDecodedQueryButNotTheKey()
    {
        CallRoutePage page(CallRouteParams::fromLocation(
            Location(QStringLiteral("/dashboard/voice?room=r%201&convId=c1&incoming=1&e2ee=k%2B%2F%3D&callee=Bob"))));
        QCOMPARE(page.params().e2ee, std::optional<QString>(QStringLiteral("k+/=")));
        const QString details = page.findChild<QLabel*>(QStringLiteral("callDetails"))->text();
        QVERIFY(details.contains(QStringLiteral("room: r 1")));
        QVERIFY(!details.contains(QStringLiteral("k+/=")));
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("callTitle"))->text().contains(QStringLiteral("Bob")));
    }
};

QTEST_MAIN(CallsKitTest)
#include "calls_kit_test.moc"
