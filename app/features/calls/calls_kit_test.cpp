#include "app/core/router/location.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/domain/call_route.h"
#include "app/features/calls/presentation/call_route_page.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;

class CallsKitTest : public QObject {
    Q_OBJECT
private slots:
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
