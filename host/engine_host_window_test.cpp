/*
 * Runs a real host window against a small test app library and checks its life from the hidden
 * start to the last teardown. Tests that need a shown window wait with QTRY_VERIFY, because the
 * first frame arrives only while events are processed. Plugins are reached through the window's
 * controller, so pointers to them hold only until the window is torn down or opened again.
 * ZORVA_BINARY_DIR must point at the build tree, and the caller must have created a QApplication
 * before running the tests.
 */
#include "host/engine_host_window.h"

#include "engine/plugins/deep_links/deep_links_plugin.h"
#include "engine/plugins/plugin_registrant.h"
#include "engine/plugins/system_tray/system_tray_plugin.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using zorva::engine::EngineProject;
using zorva::engine::PluginRegistry;
using zorva::engine::SystemTrayPlugin;
using zorva::engine::WindowManagerPlugin;
namespace engine = zorva::engine;
using zorva::host::EngineHostWindow;

namespace {

// A small app library built for the engine's tests, in "<dir>/data/app.so".
QString testProgramDirectory() { return qEnvironmentVariable("ZORVA_BINARY_DIR") + "/tests/engine_test_app"; }

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for its
// namesake.
class EngineHostWindowTest : public QObject {
    Q_OBJECT

private slots:
    void staysHiddenUntilTheFirstFrameThenShowsNormally()
    {
        auto project = EngineProject::forDataDirectory();
        project.entrypointArguments = {"zorvaid://chat/1"};
        EngineHostWindow window(project, testProgramDirectory());
        QVERIFY2(window.openWindow("zorvadesk", QPoint(10, 10), QSize(1280, 720)), qPrintable(window.errorString()));
        // The window is shown from the next-frame callback, not from openWindow() itself, so
        // nothing is visible yet.
        QVERIFY(!window.isVisible());
        window.setWindowState(Qt::WindowMinimized);  // as a starter asking for a minimised window would

        QTRY_VERIFY(window.isVisible());
        QCOMPARE(window.windowState(), Qt::WindowNoState);
        QCOMPARE(window.windowTitle(), QStringLiteral("zorvadesk"));
        QCOMPARE(window.pos(), QPoint(10, 10));  // the frame's corner
        QCOMPARE(window.size(), QSize(1280, 720));

        QWidget* view = window.viewController()->view();
        QCOMPARE(view->parentWidget(), &window);
        QCOMPARE(view->geometry(), window.rect());
        // Equal counts here and in the registry mean that registration was complete before the
        // app's entry ran. Registering one more plugin changes both numbers.
        QCOMPARE(view->property("pluginsSeenAtEntry").toInt(), 22);
        QCOMPARE(window.viewController()->engine()->plugins().registrationOrder().size(), 22);
        // A visible widget gets its resize event inside resize(), so the child view can be checked
        // without waiting.
        window.resize(800, 600);
        QCOMPARE(view->geometry(), QRect(0, 0, 800, 600));
    }

    void handedOverLinksReachTheAppOnceItsFirstScreenExists()
    {
        EngineHostWindow window(EngineProject::forDataDirectory(), testProgramDirectory());
        QVERIFY(window.openWindow("zorvadesk", QPoint(10, 10), QSize(640, 480)));
        auto* links = window.viewController()->engine()->plugins().get<zorva::engine::DeepLinksPlugin>();
        QVERIFY(links);
        QStringList received;
        // Connected before events are processed: a held-back link is emitted in the same call that
        // shows the window, and a later connection would miss it.
        connect(links, &zorva::engine::DeepLinksPlugin::linkReceived, this,
                [&](const QString& link) { received.append(link); });

        window.openHandedOverLink("zorvaid://chat/1");  // still starting: held back
        // An empty link only brings the window forward. It is not queued, so one link, not two,
        // arrives after the first frame.
        window.openHandedOverLink("");
        QCOMPARE(received, QStringList());
        QTRY_VERIFY(window.isVisible());
        QCOMPARE(received, QStringList{"zorvaid://chat/1"});

        window.hide();  // as the tray hides it
        // Hiding does not reset the first-frame flag, so this link is delivered at once and show()
        // brings the window back.
        window.openHandedOverLink("zorvaid://chat/2");
        QVERIFY(window.isVisible());
        QCOMPARE(received, (QStringList{"zorvaid://chat/1", "zorvaid://chat/2"}));
        window.showMinimized();
        window.openHandedOverLink("");
        QVERIFY(!window.isMinimized());
        QCOMPARE(received.size(), 2);
    }

    void missingAppLibraryFailsToOpen()
    {
        // An empty directory has no data/app.so. Opening then fails before the first-frame
        // callback is set, so nothing can show the window later.
        QTemporaryDir dir;
        EngineHostWindow window(EngineProject::forDataDirectory(), dir.path());
        QVERIFY(!window.openWindow("zorvadesk", QPoint(10, 10), QSize(1280, 720)));
        QVERIFY2(window.errorString().contains("app library not found"), qPrintable(window.errorString()));
        QVERIFY(!window.isVisible());
    }

    void openingAgainReplacesTheEngine()
    {
        EngineHostWindow window(EngineProject::forDataDirectory(), testProgramDirectory());
        QVERIFY(window.openWindow("zorvadesk", QPoint(10, 10), QSize(640, 480)));
        // QPointer turns null when its object is destroyed. No events run between the two
        // openings, so the old view must be gone by the time the second openWindow() returns.
        QPointer<QWidget> firstView = window.viewController()->view();
        QVERIFY(window.openWindow("zorvadesk", QPoint(10, 10), QSize(640, 480)));
        QVERIFY(firstView.isNull());
        QTRY_VERIFY(window.isVisible());
    }

    void pluginsSeeTopLevelEventsFirst()
    {
        EngineHostWindow window(EngineProject::forDataDirectory(), testProgramDirectory());
        QVERIFY(window.openWindow("zorvadesk", QPoint(10, 10), QSize(640, 480)));
        window.setQuitOnDestroy(true);
        QTRY_VERIFY(window.isVisible());
        bool interceptClose = true;
        int closesSeen = 0;
        auto* registrar = window.viewController()->engine()->plugins().registrarForPlugin("window_manager");
        registrar->addTopLevelEventDelegate([&](QWidget*, QEvent* event) {
            // Returning false passes the event on to the window; returning true ends its handling
            // there.
            if (event->type() != QEvent::Close || !interceptClose)
                return false;
            ++closesSeen;
            // close() reports whether the event was still accepted, and hides the window if so.
            // Without ignore() it would return true even though the delegate took the event.
            event->ignore();
            return true;
        });

        QVERIFY(!window.close());  // a close the app intercepts leaves window and engine running
        QCOMPARE(closesSeen, 1);
        QVERIFY(window.isVisible());
        QVERIFY(window.viewController());

        interceptClose = false;
        bool loopEnded = false;
        QEventLoop loop;
        // The close has to happen inside exec(), because QCoreApplication::exit() ends only loops
        // already running. It gives 0, while the five-second timeout gives 1.
        QTimer::singleShot(0, &window, [&] { window.close(); });
        QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
        loopEnded = loop.exec() == 0;
        QVERIFY2(loopEnded, "closing the main window did not end the event loop");
        QVERIFY(window.viewController());  // the engine goes with the window object, after the quit work
    }

    // Every way the program ends: whatever asked returns before anything goes, the loop ends with
    // 0, the application's quit work (where the app writes out what it holds back) still finds the
    // engine, its plugins and the app's view, and they all go with the window object. Under the
    // sanitizer build a touch of anything freed fails the run.
    void everyQuitEndsTheLoopBeforeTheEngineGoes_data()
    {
        // The path picks the trigger below. "terminate" has no branch of its own: any unlisted
        // value falls through to the plain exit.
        QTest::addColumn<QString>("path");
        QTest::newRow("tray quit") << "tray";
        QTest::newRow("close with close-to-tray off") << "close hook";
        QTest::newRow("close button before prevent-close is on") << "close";
        QTest::newRow("termination request") << "terminate";
    }
    void everyQuitEndsTheLoopBeforeTheEngineGoes()
    {
        QFETCH(QString, path);
        auto window = std::make_unique<EngineHostWindow>(EngineProject::forDataDirectory(), testProgramDirectory());
        QVERIFY(window->openWindow("zorvadesk", QPoint(10, 10), QSize(640, 480)));
        window->setQuitOnDestroy(true);
        QTRY_VERIFY(window->isVisible());
        PluginRegistry& plugins = window->viewController()->engine()->plugins();
        auto* wm = plugins.get<WindowManagerPlugin>();
        auto* tray = plugins.get<SystemTrayPlugin>();
        QVERIFY(wm && tray);
        // Wired as the app wires them: the tray's Quit and the close hook with no tray destroy the window.
        connect(tray, &SystemTrayPlugin::menuItemClicked, wm, [wm] { wm->destroy(); });
        if (path == "close hook") {
            wm->setPreventClose(true);
            connect(wm, &WindowManagerPlugin::closeRequested, wm, [wm] { wm->destroy(); });
        }

        bool callerReturnedFirst = false;
        QTimer::singleShot(0, window.get(), [&] {
            if (path == "tray")
                emit tray->menuItemClicked(QStringLiteral("quit"));
            else if (path == "close hook")
                window->close();  // the system's close button
            else if (path == "close")
                wm->close();
            else
                QCoreApplication::exit(0);  // what the host does on SIGTERM, SIGINT and SIGHUP
            // Still inside the call that asked to quit: an engine torn down on the spot would
            // leave a null controller here.
            callerReturnedFirst = window->viewController() != nullptr;
        });
        bool engineUpAtQuit = false;
        // aboutToQuit is emitted as exec() ends. The lambda refers to locals of this test, so it
        // is disconnected before they go out of scope.
        const QMetaObject::Connection quitWork = connect(qApp, &QCoreApplication::aboutToQuit, this, [&] {
            engine::ViewController* controller = window->viewController();
            // Comparing pointers proves these are the same plugins as before, not replacements.
            engineUpAtQuit = controller && controller->view()
                && controller->engine()->plugins().get<WindowManagerPlugin>() == wm
                && controller->engine()->plugins().get<SystemTrayPlugin>() == tray;
        });
        // If no quit ends the loop within ten seconds, exit code 1 fails the comparison below
        // instead of hanging the run.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
        giveUp.start(10000);

        const int code = QCoreApplication::exec();
        disconnect(quitWork);
        QCOMPARE(code, 0);
        QVERIFY(callerReturnedFirst);
        QVERIFY(engineUpAtQuit);
        // An accepted close hides the window; a termination request ends the loop without closing
        // it.
        if (path != "terminate")
            QVERIFY(!window->isVisible());
        QPointer<QWidget> view = window->viewController()->view();
        window.reset();
        QVERIFY(view.isNull());
    }
};

// Returns 0 when every test passes, and a nonzero value otherwise.
int runEngineHostWindowTest(int argc, char** argv)
{
    EngineHostWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "engine_host_window_test.moc"
