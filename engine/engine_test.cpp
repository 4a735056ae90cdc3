/*
 * Tests how a project's paths resolve, how engine creation fails, and how plugins, the app's entry
 * point and the first frame are ordered. The tests that run an app load the small library from
 * engine_test_app.cpp, which reports what it received through a property, a label and a button on
 * the view. They then turn the event loop until the frame or widget they wait for appears.
 */
#include "engine/engine_project.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/plugin_registrant.h"
#include "engine/view_controller.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva::engine;

class EngineTest : public QObject {
    Q_OBJECT

private:
    QString testAppDirectory() const
    {
        // The build directory comes from the environment; unset, it leaves a path starting at
        // /tests, where the app library would be sought.
        return QString::fromUtf8(qgetenv("ZORVA_BINARY_DIR")) + "/tests/engine_test_app";
    }

private slots:
    void projectPathsResolveAgainstProgramDirectory_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "data/app.so"
                               << "/opt/zorva"
                               << "/opt/zorva/data/app.so";
        QTest::newRow("spaces") << "data/app.so"
                                << "/home/a b/Zorva Desk"
                                << "/home/a b/Zorva Desk/data/app.so";
        QTest::newRow("absolute kept") << "/x/app.so"
                                       << "/opt/zorva"
                                       << "/x/app.so";
        // Covers a program directory with a trailing slash too, which must not leave a doubled
        // separator.
        QTest::newRow("dot segments") << "./data/../data/app.so"
                                      << "/opt/zorva/"
                                      << "/opt/zorva/data/app.so";
    }
    void projectPathsResolveAgainstProgramDirectory()
    {
        QFETCH(QString, relative);
        QFETCH(QString, programDir);
        QFETCH(QString, expected);
        QCOMPARE(EngineProject::resolve(relative, programDir), expected);
    }

    void projectNamesTheDataDirectoryFiles()
    {
        const auto p = EngineProject::forDataDirectory();
        QCOMPARE(p.appLibraryPath, QStringLiteral("data/app.so"));
        QCOMPARE(p.icuDataPath, QStringLiteral("data/icudtl.dat"));
        // An empty entry point makes Engine::create fall back to kAppEntrySymbol.
        QVERIFY(p.entrypoint.isEmpty());
        QVERIFY(p.entrypointArguments.isEmpty());
    }

    void missingOrBrokenLibraryGivesNoEngine()
    {
        QTemporaryDir dir;
        QString error;
        // The temporary directory is still empty, so creation stops at the existence check, before
        // any load is tried.
        QVERIFY(!Engine::create(EngineProject::forDataDirectory(), dir.path(), &error));
        QVERIFY2(error.contains("not found"), qPrintable(error));

        QDir(dir.path()).mkpath("data");
        QFile broken(dir.filePath("data/app.so"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The file now exists but is plain text, so creation gets past the existence check and
        // fails in QLibrary::load, with a different message.
        broken.write("not a shared library");
        broken.close();
        QVERIFY(!Engine::create(EngineProject::forDataDirectory(), dir.path(), &error));
        QVERIFY2(error.contains("cannot load"), qPrintable(error));
    }

    void pluginsRegisterOnceInTableOrderBeforeTheAppRuns()
    {
        auto project = EngineProject::forDataDirectory();
        // The empty second argument checks that blank arguments reach the app instead of being
        // dropped.
        project.entrypointArguments = {"zorvaid://chat/42", ""};
        ViewController controller(640, 480, project, testAppDirectory());
        QVERIFY2(controller.engine(), qPrintable(controller.errorString()));
        registerAllPlugins(controller.engine()->plugins());
        // Registrars are kept by name and a name joins the order only when new, so the list
        // compared below must hold 22 names, not 44.
        registerAllPlugins(controller.engine()->plugins());  // a second call adds nothing

        bool firstFrame = false;
        controller.setNextFrameCallback([&] { firstFrame = true; });
        // The entry point is queued for an event-loop turn, and waiting here provides that turn;
        // both registrations above are therefore complete before the app starts.
        QTRY_VERIFY(firstFrame);

        QStringList expected;
        for (const auto& entry : shippedPlugins())
            expected << QString::fromLatin1(entry.registrarName);
        QCOMPARE(controller.engine()->plugins().registrationOrder(), expected);
        QCOMPARE(expected.size(), 22);
        // The test app stored this count when its entry point ran, so it shows the plugins were
        // there by then, not merely by the time of this check.
        QCOMPARE(controller.view()->property("pluginsSeenAtEntry").toInt(), 22);
        auto* label = controller.view()->findChild<QLabel*>("args");
        QVERIFY(label);
        // The app joins its arguments with a bar: the link, the bar, then the empty argument,
        // hence the trailing bar.
        QCOMPARE(label->text(), QStringLiteral("zorvaid://chat/42|"));
        QCOMPARE(controller.framesDrawn(), 1);
    }

    void deferredFramesWaitForTheApp()
    {
        auto project = EngineProject::forDataDirectory();
        project.entrypointArguments = {"--defer"};
        ViewController controller(640, 480, project, testAppDirectory());
        QVERIFY2(controller.engine(), qPrintable(controller.errorString()));
        bool firstFrame = false;
        controller.setNextFrameCallback([&] { firstFrame = true; });
        // Plugin work left for after the first frame waits with it, and runs once, after the
        // frame's own callbacks.
        PluginRegistry& plugins = controller.engine()->plugins();
        QStringList ran;
        // Records whether the frame's callback had already run when the plugin work ran, so the
        // order can be checked later.
        plugins.afterFirstFrame([&] { ran << (firstFrame ? "after frame" : "before frame"); });
        // The app defers frames before it creates this button, so finding the button proves the
        // deferral is in force.
        QTRY_VERIFY(controller.view()->findChild<QPushButton*>("allowFrames"));
        // Ten turns of the event loop give a frame that ignored the deferral the chance to show
        // itself.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!firstFrame);
        QCOMPARE(controller.framesDrawn(), 0);
        QVERIFY(ran.isEmpty());

        controller.view()->findChild<QPushButton*>("allowFrames")->click();
        QTRY_VERIFY(firstFrame);
        QCOMPARE(controller.framesDrawn(), 1);
        // Waits again because the plugin work may follow the frame's callback in a later turn.
        QTRY_COMPARE(ran, QStringList{"after frame"});
        plugins.afterFirstFrame([&] { ran << "late"; });  // at once, once the frame is drawn
        controller.forceRedraw();
        QTRY_COMPARE(controller.framesDrawn(), 2);
        QCoreApplication::processEvents();
        // The redraw must not repeat the first entry: the queue was emptied when the first frame
        // was drawn.
        QCOMPARE(ran, (QStringList{"after frame", "late"}));
    }
};

int runPluginsTest(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    EngineTest test;
    // Both suites run even when the first one fails, and the sum of their results is the exit
    // code.
    return QTest::qExec(&test, argc, argv) + runPluginsTest(argc, argv);
}

#include "engine_test.moc"
