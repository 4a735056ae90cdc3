#include "host/instance_handover.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using zorva::host::InstanceHandover;

namespace {

// A runtime directory of this user, closed to others.
struct RuntimeDir {
    RuntimeDir() { QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    QString socket() const
    {
        return InstanceHandover::socketPath(dir.path(), QStringLiteral("/home/u/.local/share/zorvadesk"));
    }
    QTemporaryDir dir;
};

// A socket file nobody listens on, as a crashed program leaves it.
bool makeStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The running program, serving on a thread of its own so that this thread can play the later
// program with its blocking hand-over.
struct RunningProgram {
    explicit RunningProgram(const QString& path) : handover(new InstanceHandover(path))
    {
        outcome = handover->handOverOrServe(QString());
        QObject::connect(handover, &InstanceHandover::linkHandedOver, &receiver,
                         [this](const QString& link) { links.append(link); });
        handover->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, handover, &QObject::deleteLater);
        thread.start();
    }
    ~RunningProgram()
    {
        thread.quit();
        thread.wait();
    }
    QThread thread;
    InstanceHandover* handover;
    QObject receiver;
    InstanceHandover::Outcome outcome;
    QStringList links;
};

// Sends `bytes` as a peer would and returns the answer ("" when the connection closed without one).
QByteArray send(const QString& path, const QByteArray& bytes)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000))
        return "not connected";
    socket.write(bytes);
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(2000))
        answer += socket.readAll();
    return answer;
}

}  // namespace

class InstanceHandoverTest : public QObject {
    Q_OBJECT

private slots:
    void readsOnlyLinksWithinTheLimit_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no link") << QByteArray() << true;
        QTest::newRow("chat link") << QByteArray("zorvaid://chat/42") << true;
        QTest::newRow("web link") << QByteArray("https://id.example/oauth/auth?client_id=a") << true;
        QTest::newRow("longest") << "zorvaid://chat/" + QByteArray(InstanceHandover::kMaxMessageBytes - 15, 'a')
                                 << true;
        QTest::newRow("too long") << "zorvaid://chat/" + QByteArray(InstanceHandover::kMaxMessageBytes - 14, 'a')
                                  << false;
        QTest::newRow("not utf-8") << QByteArray("zorvaid://chat/\xff\xfe") << false;
        QTest::newRow("words") << QByteArray("open the chat") << false;
        QTest::newRow("program path") << QByteArray("/usr/bin/zorvadesk") << false;
        QTest::newRow("local file") << QByteArray("file:///etc/passwd") << false;
        QTest::newRow("drive letter") << QByteArray("C:\\Users\\a") << false;
        QTest::newRow("nul inside") << QByteArray("zorvaid://chat/4\0"
                                                  "2",
                                                  18)
                                    << false;
        QTest::newRow("space inside") << QByteArray("zorvaid://chat/4 2") << false;
    }
    void readsOnlyLinksWithinTheLimit()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        QString why;
        const std::optional<QString> link = InstanceHandover::readMessage(line, &why);
        QCOMPARE(link.has_value(), accepted);
        QCOMPARE(why.isEmpty(), accepted);
        if (link)
            QCOMPARE(link->toUtf8(), line);
    }

    void meetsOnlyInAPrivateRuntimeDirectory_data()
    {
        QTest::addColumn<QString>("setting");  // relative to a temporary directory; "-" unsets it
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("usable");
        QTest::newRow("private") << "run" << 0700 << true;
        QTest::newRow("open to the group") << "run" << 0750 << false;
        QTest::newRow("open to all") << "run" << 0777 << false;
        QTest::newRow("missing") << "absent" << 0 << false;
        QTest::newRow("relative") << "relative" << 0700 << false;
        QTest::newRow("unset") << "-" << 0 << false;
    }
    void meetsOnlyInAPrivateRuntimeDirectory()
    {
        QFETCH(QString, setting);
        QFETCH(int, mode);
        QFETCH(bool, usable);
        QTemporaryDir base;
        const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", previous); });
        QString directory = base.filePath("run");
        if (mode) {
            QVERIFY(QDir().mkpath(directory));
            QVERIFY(::chmod(QFile::encodeName(directory).constData(), mode_t(mode)) == 0);
        }
        if (setting == "-")
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR",
                    QFile::encodeName(setting == "relative"     ? QString("run")
                                          : setting == "absent" ? base.filePath("absent")
                                                                : directory));
        QString why;
        QCOMPARE(InstanceHandover::runtimeDirectory(&why), usable ? directory : QString());
        QCOMPARE(why.isEmpty(), usable);
    }

    void socketNamesFollowTheProfile()
    {
        const QString a = InstanceHandover::socketPath("/run/user/1000", "/home/a/.local/share/zorvadesk");
        QCOMPARE(InstanceHandover::socketPath("/run/user/1000", "/home/a/.local/share/zorvadesk/"), a);
        QVERIFY(InstanceHandover::socketPath("/run/user/1000", "/home/b/.local/share/zorvadesk") != a);
        QVERIFY(a.startsWith("/run/user/1000/zorvadesk-"));
        QVERIFY(a.size() < 100);  // a Unix socket path has room for 107 bytes
    }

    void laterProgramHandsItsLinkToTheRunningOne_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("a link") << "zorvaid://chat/42";
        QTest::newRow("no link") << "";
    }
    void laterProgramHandsItsLinkToTheRunningOne()
    {
        QFETCH(QString, link);
        RuntimeDir runtime;
        RunningProgram first(runtime.socket());
        QCOMPARE(first.outcome, InstanceHandover::Outcome::Serving);

        InstanceHandover later(runtime.socket());
        QCOMPARE(later.handOverOrServe(link), InstanceHandover::Outcome::HandedOver);
        QCOMPARE(later.errorString(), QString());
        QTRY_COMPARE(first.links, QStringList{link});
    }

    void runningProgramRefusesBadMessagesAndGoesOn_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("garbage") << QByteArray("\x01\x02\xff\n") << QByteArray("refused\n");
        QTest::newRow("not a link") << QByteArray("rm -rf ~\n") << QByteArray("refused\n");
        QTest::newRow("too long, ended") << QByteArray(InstanceHandover::kMaxMessageBytes + 1, 'a') + '\n'
                                         << QByteArray("refused\n");
        QTest::newRow("too long, never ended")
            << QByteArray(4 * InstanceHandover::kMaxMessageBytes, 'a') << QByteArray("refused\n");
        QTest::newRow("two lines") << QByteArray("zorvaid://chat/1\nzorvaid://chat/2\n") << QByteArray("ok\n");
    }
    void runningProgramRefusesBadMessagesAndGoesOn()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, answer);
        RuntimeDir runtime;
        RunningProgram first(runtime.socket());
        QCOMPARE(send(runtime.socket(), bytes), answer);
        // Only the first line of a connection counts; the program still takes the next link.
        InstanceHandover later(runtime.socket());
        QCOMPARE(later.handOverOrServe("zorvaid://chat/7"), InstanceHandover::Outcome::HandedOver);
        const QStringList expected =
            answer == "ok\n" ? QStringList{"zorvaid://chat/1", "zorvaid://chat/7"} : QStringList{"zorvaid://chat/7"};
        QTRY_COMPARE(first.links, expected);
    }

    void refusedLinkStillEndsTheLaterProgram()
    {
        RuntimeDir runtime;
        RunningProgram first(runtime.socket());
        InstanceHandover later(runtime.socket());
        QCOMPARE(later.handOverOrServe("not a link"), InstanceHandover::Outcome::HandedOver);
        QVERIFY(!later.errorString().isEmpty());
        QTest::qWait(50);
        QCOMPARE(first.links, QStringList());
    }

    void replacesASocketNobodyAnswers()
    {
        RuntimeDir runtime;
        QVERIFY(makeStaleSocket(runtime.socket()));
        {
            InstanceHandover handover(runtime.socket());
            QCOMPARE(handover.handOverOrServe("zorvaid://chat/1"), InstanceHandover::Outcome::Serving);
            QVERIFY(QFile::exists(runtime.socket()));
        }
        QVERIFY(!QFile::exists(runtime.socket()));  // the running program leaves none behind
    }

    void neverUsesAPathThatIsNoSocket()
    {
        RuntimeDir runtime;
        QFile planted(runtime.socket());
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("not a socket");
        planted.close();
        InstanceHandover handover(runtime.socket());
        QCOMPARE(handover.handOverOrServe("zorvaid://chat/1"), InstanceHandover::Outcome::Unavailable);
        QVERIFY(!handover.errorString().isEmpty());
        QVERIFY(planted.open(QIODevice::ReadOnly));
        QCOMPARE(planted.readAll(), QByteArray("not a socket"));
    }
};

int runInstanceHandoverTest(int argc, char** argv)
{
    InstanceHandoverTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "instance_handover_test.moc"
