/*
 * Runs DesktopServices against a fake window manager and a fake tray to check what closing the
 * window does. Rig registers both plugins, builds the services and initialises them in order:
 * window set-up, state saver, tray. One test has a working tray, where closing hides the window;
 * the other has a tray that refuses its icon, where closing ends it. Both use the same box store,
 * which initTestCase points at a temporary directory first.
 */
#include "app/core/desktop/services/desktop_services.h"
#include "app/core/testing/fake_clock.h"

#include "app/core/desktop/window/window_setup.h"
#include "app/core/desktop_tray/desktop_tray_service.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_system_tray_plugin.h"
#include "app/core/testing/fake_window_manager_plugin.h"
#include "app/core/utils/clock.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/system_tray/system_tray_plugin.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;

namespace {
// The box store of this test process.
BoxStore& testBoxes()
{
    static BoxStore boxes;
    return boxes;
}
}  // namespace

// The window and the tray together, wired the way start-up wires them.
class DesktopServicesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    FakeClock clock_;

    struct Rig {
        engine::PluginRegistry plugins;
        testing::FakeWindowManagerPlugin* window = nullptr;
        testing::FakeSystemTrayPlugin* tray = nullptr;
        std::unique_ptr<DesktopServices> desktop;

        Rig(FakeClock& clock, bool trayHost)
        {
            // The raw pointer is kept before ownership moves into the registry, so that a test can
            // still drive the fake. The local hides the member of the same name, hence this->.
            auto window = std::make_unique<testing::FakeWindowManagerPlugin>();
            this->window = window.get();
            plugins.registrarForPlugin(engine::WindowManagerPlugin::kRegistrarName)->addPlugin(std::move(window));
            auto tray = std::make_unique<testing::FakeSystemTrayPlugin>();
            this->tray = tray.get();
            if (!trayHost) {
                tray->refuse = QStringLiteral("icon");
                tray->refusal = QStringLiteral("no system tray on this desktop");
            }
            plugins.registrarForPlugin(engine::SystemTrayPlugin::kRegistrarName)->addPlugin(std::move(tray));
            // Both plugins must be registered by now, because the constructor looks them up at
            // once.
            desktop = std::make_unique<DesktopServices>(&plugins, testBoxes(), clock);
            QCoro::waitFor(desktop->windowSetup()->initialize());
            desktop->windowSetup()->attachStateSaver();
            QCoro::waitFor(desktop->tray()->initialize());
        }
    };

private slots:
    void initTestCase()
    {
        testBoxes().closeAll();
        testBoxes().setDirectory(dir_.path());
    }

    // Follows one window through close, tray click, close again and the "quit" menu entry; only
    // the last may destroy it.
    void withTrayCloseHidesClickShowsQuitEnds()
    {
        Rig rig(clock_, true);
        QVERIFY(rig.desktop->tray()->trayReady());
        rig.window->close();
        // Hiding is waited for, since closing need not take effect within the call.
        QTRY_VERIFY(!rig.window->visible);
        QVERIFY(!rig.window->destroyed);
        emit rig.tray->leftButtonPressed();
        QVERIFY(rig.window->visible && rig.window->focused);
        rig.window->close();
        QTRY_VERIFY(!rig.window->visible);
        emit rig.tray->menuItemClicked(QStringLiteral("quit"));
        QVERIFY(rig.window->destroyed);
    }

    void withoutTrayHostCloseEnds()
    {
        // Must stand before the Rig, whose constructor triggers the message. Qt Test also fails
        // the test if the message never comes.
        QTest::ignoreMessage(QtDebugMsg,
                             "[DesktopTray] tray unavailable — removing icon: no system tray on this desktop");
        Rig rig(clock_, false);
        QVERIFY(!rig.desktop->tray()->trayReady());
        rig.window->close();
        QTRY_VERIFY(rig.window->destroyed);
    }
};

QTEST_MAIN(DesktopServicesTest)
#include "desktop_services_test.moc"
