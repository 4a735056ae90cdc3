#include "app/core/desktop_tray/desktop_tray_service.h"

#include "app/core/testing/fake_system_tray_plugin.h"
#include "app/core/testing/fake_window_manager_plugin.h"
#include "engine/plugins/system_tray/system_tray_plugin.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QCoroTask>
#include <QImage>
#include <QTest>

using namespace zorva;

namespace {

using FakeTray = testing::FakeSystemTrayPlugin;
using FakeWindow = testing::FakeWindowManagerPlugin;

}  // namespace

class DesktopTrayServiceTest : public QObject {
    Q_OBJECT
private slots:
    void iconsAreDrawnIntoTheApp()
    {
        for (const char* asset : {DesktopTrayService::kIdleIcon, DesktopTrayService::kUnreadIcon}) {
            const QImage image(DesktopTrayService::assetResource(asset));
            QCOMPARE(image.size(), QSize(64, 64));
            QVERIFY(image.hasAlphaChannel());
        }
        QVERIFY(QImage(DesktopTrayService::assetResource(DesktopTrayService::kIdleIcon))
                != QImage(DesktopTrayService::assetResource(DesktopTrayService::kUnreadIcon)));
    }

    void setsUpIconTooltipAndMenu()
    {
        FakeTray tray;
        FakeWindow window;
        DesktopTrayService service(&tray, window);
        QCoro::waitFor(service.initialize());
        QVERIFY(service.trayReady());
        QCOMPARE(tray.icon, QStringLiteral(":/assets/tray/tray_idle.png"));
        QCOMPARE(tray.toolTip, QStringLiteral("Zorva ID"));
        const QList<engine::TrayMenuItem> menu{{"open", "Open Zorva ID"}, {"", ""}, {"quit", "Quit"}};
        QCOMPARE(tray.menu, menu);
    }

    // The window's language reaches a tray that is already up: its menu and its unread tooltip.
    void takesTheWindowsLanguage()
    {
        FakeTray tray;
        FakeWindow window;
        DesktopTrayService service(&tray, window);
        QCoro::waitFor(service.initialize());
        service.setUnreadCount(2);
        service.setTexts({QStringLiteral("فتح Zorva ID"), QStringLiteral("إنهاء"),
                          [](int count) { return QStringLiteral("%1 غير مقروءة").arg(count); }});
        const QList<engine::TrayMenuItem> menu{{"open", "فتح Zorva ID"}, {"", ""}, {"quit", "إنهاء"}};
        QCOMPARE(tray.menu, menu);
        QCOMPARE(tray.toolTip, QStringLiteral("Zorva ID — 2 غير مقروءة"));
    }

    void leftClickAndOpenShowAndFocusQuitDestroysWhileHidden()
    {
        FakeTray tray;
        FakeWindow window;
        DesktopTrayService service(&tray, window);
        QCoro::waitFor(service.initialize());
        emit tray.leftButtonPressed();
        QVERIFY(window.visible && window.focused);
        window.hide();
        emit tray.menuItemClicked("open");
        QVERIFY(window.visible && window.focused);
        window.hide();
        emit tray.menuItemClicked("something else");
        QVERIFY(!window.visible && !window.destroyed);
        emit tray.menuItemClicked("quit");
        QVERIFY(window.destroyed);
    }

    void unreadCountSwitchesIconAndTooltip_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("3 unread") << 3 << ":/assets/tray/tray_unread.png"
                                  << "Zorva ID — 3 unread";
        QTest::newRow("1 unread") << 1 << ":/assets/tray/tray_unread.png"
                                  << "Zorva ID — 1 unread";
        QTest::newRow("back to 0") << 0 << ":/assets/tray/tray_idle.png"
                                   << "Zorva ID";
        QTest::newRow("below 0") << -2 << ":/assets/tray/tray_idle.png"
                                 << "Zorva ID";
    }

    void unreadCountSwitchesIconAndTooltip()
    {
        QFETCH(int, count);
        QFETCH(QString, icon);
        QFETCH(QString, toolTip);
        FakeTray tray;
        FakeWindow window;
        DesktopTrayService service(&tray, window);
        QCoro::waitFor(service.initialize());
        service.setUnreadCount(7);
        service.setUnreadCount(count);
        QCOMPARE(tray.icon, icon);
        QCOMPARE(tray.toolTip, toolTip);
    }

    void refusedStepLogsRemovesIconAndStaysNotReady_data()
    {
        QTest::addColumn<QString>("refuse");
        QTest::addColumn<QString>("line");
        QTest::newRow("no tray host") << "icon"
                                      << "[DesktopTray] tray unavailable — removing icon: no tray host";
        QTest::newRow("tooltip refused") << "tooltip"
                                         << "[DesktopTray] tray unavailable — removing icon: tooltip refused";
    }

    void refusedStepLogsRemovesIconAndStaysNotReady()
    {
        QFETCH(QString, refuse);
        QFETCH(QString, line);
        FakeTray tray;
        tray.refuse = refuse;
        tray.refusal = refuse == "icon" ? "no tray host" : "tooltip refused";
        FakeWindow window;
        DesktopTrayService service(&tray, window);
        QTest::ignoreMessage(QtDebugMsg, line.toUtf8().constData());
        QCoro::waitFor(service.initialize());
        QVERIFY(!service.trayReady());
        QVERIFY(!tray.isIconShown());
    }

    void withoutTrayPluginStaysNotReady()
    {
        FakeWindow window;
        DesktopTrayService service(nullptr, window);
        QTest::ignoreMessage(QtDebugMsg, "[DesktopTray] tray unavailable — removing icon: no system tray plugin");
        QCoro::waitFor(service.initialize());
        QVERIFY(!service.trayReady());
    }
};

QTEST_MAIN(DesktopTrayServiceTest)
#include "desktop_tray_service_test.moc"
