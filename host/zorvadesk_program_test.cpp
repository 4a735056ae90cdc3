// Runs the real program, built beside the tests, under the offscreen platform.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr int kTimeoutMs = 30000;

QString buildDir() { return qEnvironmentVariable("ZORVA_BINARY_DIR"); }

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool copyFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The program and the engine library it loads at start, copied into `directory`; the app library
// only when `withApp`.
bool installProgram(const QString& directory, bool withApp)
{
    if (!copyFile(buildDir() + "/zorvadesk", directory + "/zorvadesk")
        || !copyFile(buildDir() + "/libzorva_engine.so", directory + "/libzorva_engine.so"))
        return false;
    QFile::setPermissions(directory + "/zorvadesk", QFile::permissions(buildDir() + "/zorvadesk"));
    return !withApp || copyFile(buildDir() + "/data/app.so", directory + "/data/app.so");
}

// A private home for one run, with the program's debug lines on.
QProcessEnvironment environmentFor(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    const QString runtime = home.filePath("run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "zorva.host.debug=true");
    return env;
}

class Run {
public:
    // The working directory is never the program's own: a start through a link comes with another one.
    Run(const QString& program, const QProcessEnvironment& env, const QStringList& args = {},
        const QString& workingDirectory = QDir::tempPath())
    {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workingDirectory);
        process.setProgram(program);
        process.setArguments(args);
        process.start();
    }
    ~Run()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool waitForStderr(const QByteArray& text)
    {
        return QTest::qWaitFor(
                   [&] {
                       err += process.readAllStandardError();
                       return err.contains(text) || process.state() == QProcess::NotRunning;
                   },
                   kTimeoutMs)
            && err.contains(text);
    }
    int finish()
    {
        if (!process.waitForFinished(kTimeoutMs))
            return -1;
        err += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    QProcess process;
    QByteArray err;
};

}  // namespace

class ZorvadeskProgramTest : public QObject {
    Q_OBJECT

private slots:
    void registersTheSchemeShowsTheWindowAndClosesCleanly()
    {
        QTemporaryDir home;
        const QString programDir = home.filePath("Zorva Desk");  // a path with a space
        QVERIFY(installProgram(programDir, true));
        QDir().mkpath(home.filePath("config"));
        QFile mimeApps(home.filePath("config/mimeapps.list"));
        QVERIFY(mimeApps.open(QIODevice::WriteOnly));
        mimeApps.write("[Default Applications]\ntext/html=firefox.desktop\n");
        mimeApps.close();

        Run run(programDir + "/zorvadesk", environmentFor(home), {"zorvaid://chat/42"});
        QVERIFY2(run.waitForStderr("[host] first frame after"), run.err.constData());
        // The registration follows the first frame.
        QVERIFY(QTest::qWaitFor([&] { return readFile(home.filePath("config/mimeapps.list")).contains("zorvaid"); },
                                kTimeoutMs));

        const QString entry = readFile(home.filePath("data/applications/zorvadesk-zorvaid.desktop"));
        QVERIFY2(entry.contains("\nExec=\"" + programDir + "/zorvadesk\" %u\n"), qPrintable(entry));
        QVERIFY(entry.contains("\nMimeType=x-scheme-handler/zorvaid;\n"));
        QCOMPARE(readFile(home.filePath("config/mimeapps.list")),
                 QString("[Default Applications]\ntext/html=firefox.desktop\n"
                         "x-scheme-handler/zorvaid=zorvadesk-zorvaid.desktop;\n"));

        run.process.terminate();  // a termination request closes like the window's close button
        QCOMPARE(run.finish(), 0);
        QVERIFY2(!run.err.contains("zorvadesk: cannot"), run.err.constData());
    }

    // A second program on one profile never runs beside the first, whatever the environment says:
    // it hands its link over and ends, or, when the first cannot be reached, says so and ends.
    void laterProgramOnTheProfileNeverRuns_data()
    {
        QTest::addColumn<QString>("firstRuntime");  // "private", "open" (0777) or "" (unset)
        QTest::addColumn<QString>("laterRuntime");
        QTest::addColumn<bool>("longProfile");  // a profile path too long for a socket address
        QTest::addColumn<int>("exitCode");
        QTest::newRow("private runtime directory") << "private"
                                                   << "private" << false << 0;
        QTest::newRow("no runtime directory") << ""
                                              << "" << false << 0;
        QTest::newRow("runtime directory open to others") << "open"
                                                          << "open" << false << 0;
        QTest::newRow("only the first has a runtime directory") << "private"
                                                                << "" << false << 0;
        QTest::newRow("long profile, runtime directory") << "private"
                                                         << "private" << true << 0;
        QTest::newRow("long profile, no runtime directory") << ""
                                                            << "" << true << 1;
    }
    void laterProgramOnTheProfileNeverRuns()
    {
        QFETCH(QString, firstRuntime);
        QFETCH(QString, laterRuntime);
        QFETCH(bool, longProfile);
        QFETCH(int, exitCode);
        QTemporaryDir home;
        QProcessEnvironment env = environmentFor(home);
        const QString dataHome = longProfile ? home.filePath(QString(110, 'd')) : home.filePath("data");
        env.insert("XDG_DATA_HOME", dataHome);
        const QString runtime = home.filePath("run");
        QFile::setPermissions(runtime,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | (firstRuntime == "open" ? QFile::WriteOther | QFile::ReadOther | QFile::ExeOther
                                                            : QFile::Permissions()));
        const auto withRuntime = [&env](const QString& kind) {
            QProcessEnvironment e = env;
            if (kind.isEmpty())
                e.remove("XDG_RUNTIME_DIR");
            return e;
        };

        Run first(buildDir() + "/zorvadesk", withRuntime(firstRuntime));
        QVERIFY2(first.waitForStderr("[host] first frame after"), first.err.constData());

        QElapsedTimer sinceStart;
        sinceStart.start();
        Run later(buildDir() + "/zorvadesk", withRuntime(laterRuntime), {"zorvaid://chat/42"});
        QCOMPARE(later.finish(), exitCode);
        qInfo() << "the later program ended after" << sinceStart.elapsed() << "ms";
        // It ends before it loads the app, so it never opens the profile's stores.
        QVERIFY2(!later.err.contains("[host] first frame"), later.err.constData());
        if (exitCode == 0) {
            QVERIFY2(later.err.contains("[host] handed over to the running program"), later.err.constData());
            QVERIFY2(first.waitForStderr("[host] a later program handed over a link"), first.err.constData());
            QVERIFY2(first.waitForStderr("zorvaid://chat/42"), first.err.constData());  // the app's link log
        } else {
            QVERIFY2(later.err.contains("another zorvadesk is already running on this profile"), later.err.constData());
        }

        first.process.terminate();
        QCOMPARE(first.finish(), 0);
        // The next program starts as the first again: no socket is left, and the lock is free.
        QCOMPARE(QDir(dataHome + "/zorvadesk").entryList({"instance.sock"}, QDir::System), QStringList());
        QCOMPARE(QDir(runtime).entryList({"zorvadesk-*"}, QDir::System), QStringList());
        Run next(buildDir() + "/zorvadesk", withRuntime(laterRuntime));
        QVERIFY2(next.waitForStderr("[host] first frame after"), next.err.constData());
        next.process.terminate();
        QCOMPARE(next.finish(), 0);
    }

    // "Open with" and `zorvadesk FILE...` while the program runs: the later program hands the files
    // (a relative path resolved where it was started) to the running one, whose app opens the
    // share target with them; a folder and an option are no files.
    void laterProgramHandsItsFilesToTheRunningOne()
    {
        QTemporaryDir home;
        const QProcessEnvironment env = environmentFor(home);
        const QString folder = home.filePath("my files");
        QDir().mkpath(folder);
        for (const char* name : {"photo one.png", "report.pdf"}) {
            QFile file(folder + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }

        Run first(buildDir() + "/zorvadesk", env);
        QVERIFY2(first.waitForStderr("[host] first frame after"), first.err.constData());
        Run later(buildDir() + "/zorvadesk", env,
                  {"--verbose", "photo one.png", QUrl::fromLocalFile(folder + "/report.pdf").toString(), folder},
                  folder);
        QCOMPARE(later.finish(), 0);
        QVERIFY2(later.err.contains("[host] handed over to the running program"), later.err.constData());
        QVERIFY2(first.waitForStderr("[host] a later program handed over 2 file(s)"), first.err.constData());
        QVERIFY2(first.waitForStderr("Files received: 2"), first.err.constData());  // the app's own line

        first.process.terminate();
        QCOMPARE(first.finish(), 0);
    }

    void startsWhenTheSchemeCannotBeRegistered()
    {
        QTemporaryDir home;
        // A file where the applications directory should be; the app's own data directory stays
        // usable, so only the registration fails.
        QVERIFY(QDir().mkpath(home.filePath("data")));
        QFile blocker(home.filePath("data/applications"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        Run run(buildDir() + "/zorvadesk", environmentFor(home));
        QVERIFY2(run.waitForStderr("[host] first frame after"), run.err.constData());
        QVERIFY2(run.waitForStderr("zorvadesk: cannot register the zorvaid URL scheme: "), run.err.constData());
        QCOMPARE(run.err.count("cannot register"), 1);
        run.process.terminate();
        QCOMPARE(run.finish(), 0);
    }

    // Logging out, a kill and Ctrl+C end the program as its close button does: exit code 0, after
    // the app's quit work, with nothing touched after it was freed (the sanitizer build says so).
    void terminationRequestsEndLikeAClose_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP, the session ends") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void terminationRequestsEndLikeAClose()
    {
        QFETCH(int, signal);
        QTemporaryDir home;
        Run run(buildDir() + "/zorvadesk", environmentFor(home));
        QVERIFY2(run.waitForStderr("[host] first frame after"), run.err.constData());
        QCOMPARE(::kill(pid_t(run.process.processId()), signal), 0);
        QCOMPARE(run.finish(), 0);
        QVERIFY2(!run.err.contains("Sanitizer"), run.err.constData());
    }

    void exitsWithOneWhenTheWindowCannotOpen_data()
    {
        QTest::addColumn<QString>("appLibrary");  // "", "broken" or "real"
        QTest::addColumn<QString>("platform");    // QT_QPA_PLATFORM, "" to unset it
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no app library") << ""
                                        << "offscreen" << QByteArray("app library not found");
        QTest::newRow("broken app library") << "broken"
                                            << "offscreen" << QByteArray("cannot load app library");
        QTest::newRow("no display") << "real"
                                    << "" << QByteArray("no display");
        QTest::newRow("unreachable display") << "real"
                                             << "xcb" << QByteArray("cannot open the window");
    }
    void exitsWithOneWhenTheWindowCannotOpen()
    {
        QFETCH(QString, appLibrary);
        QFETCH(QString, platform);
        QFETCH(QByteArray, message);
        QTemporaryDir home;
        const QString programDir = home.filePath("program");
        QVERIFY(installProgram(programDir, appLibrary == "real"));
        if (appLibrary == "broken") {
            QFile broken(programDir + "/data/app.so");
            QVERIFY(QDir().mkpath(programDir + "/data") && broken.open(QIODevice::WriteOnly));
            broken.write("not a library");
            broken.close();
        }
        QProcessEnvironment env = environmentFor(home);
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        if (platform.isEmpty())
            env.remove("QT_QPA_PLATFORM");
        else
            env.insert("QT_QPA_PLATFORM", platform);
        if (platform == "xcb")
            env.insert("DISPLAY", ":31999");  // no X server there

        // A working app library under the current directory must not stand in for the program's own.
        const QString workingDir = home.filePath("elsewhere");
        QVERIFY(copyFile(buildDir() + "/data/app.so", workingDir + "/data/app.so"));

        Run run(programDir + "/zorvadesk", env, {}, workingDir);
        QCOMPARE(run.finish(), 1);
        QVERIFY2(run.err.contains(message), run.err.constData());
    }
};

int runZorvadeskProgramTest(int argc, char** argv)
{
    ZorvadeskProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "zorvadesk_program_test.moc"
