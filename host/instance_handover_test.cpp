/*
 * Drives the hand-over between a running program and a later one over real Unix sockets, and
 * checks who may hold a profile's lock. The parsing slots call the static message functions
 * directly. The socket slots put a RunningProgram on its own thread and play the later program
 * from the test thread, either through handOver() or by sending raw bytes. What the running side
 * receives comes back as queued signals, so the slots poll for it with QTRY_COMPARE. Sockets and
 * profiles that are created live in temporary directories made by the slot itself, so no slot
 * depends on what another left behind.
 */
#include "host/instance_handover.h"
#include "host/profile_lock.h"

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
using zorva::host::ProfileLock;

namespace {

// A runtime directory of this user, closed to others.
struct RuntimeDir {
    // Sets mode 0700 outright, since a runtime directory that others can enter is not accepted as
    // a meeting point.
    RuntimeDir() { QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    QString socket() const
    {
        // Both inputs stay fixed for the life of the object, so repeated calls name the same
        // socket and the two sides of a test meet there. The profile path only feeds the name; the
        // tests create no such folder.
        return InstanceHandover::socketPath(dir.path(), QStringLiteral("/home/u/.local/share/zorvadesk"));
    }
    // Removes the directory with all it holds when destroyed. The slots declare it before the
    // RunningProgram, so the program stops before its socket's directory goes.
    QTemporaryDir dir;
};

// A socket file nobody listens on, as a crashed program leaves it.
bool makeStaleSocket(const QString& path)
{
    // bind() creates the socket file, and close() does not remove it. As listen() is never called,
    // the file stays behind with nobody to accept, and a connection to it is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Copies at most the size of sun_path and always ends with a zero byte; a longer path would be
    // cut and bound under another name, so callers keep it short.
    qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The running program, serving on a thread of its own so that this thread can play the later
// program with its blocking hand-over.
struct RunningProgram {
    explicit RunningProgram(const QStringList& points) : handover(new InstanceHandover)
    {
        // Runs on the constructing thread before the worker starts, so `serving` and `path` are
        // settled once the constructor returns and can be read without locking.
        serving = handover->serve(points);
        path = handover->path();
        // `receiver` stays on the constructing thread while the signal is emitted on the worker,
        // so Qt queues the call. The lambdas thus touch `links` and `files` on the test thread
        // alone, and only while that thread processes events.
        QObject::connect(handover, &InstanceHandover::linkHandedOver, &receiver,
                         [this](const QString& link) { links.append(link); });
        QObject::connect(handover, &InstanceHandover::filesHandedOver, &receiver,
                         [this](const QStringList& paths) { files.append(paths); });
        // The handover is made without a parent because Qt refuses to move an object that has one;
        // its children move along with it.
        handover->moveToThread(&thread);
        // The object has to be deleted on the thread it lives on. Qt still carries out deferred
        // deletions when a thread finishes, so this frees it there, and the destructor must not
        // delete it again.
        QObject::connect(&thread, &QThread::finished, handover, &QObject::deleteLater);
        thread.start();
    }
    ~RunningProgram()
    {
        // quit() ends the worker's event loop, and wait() holds until the handover is gone and the
        // thread has ended. Without the wait the QThread member would be destroyed while running,
        // which aborts the program.
        thread.quit();
        thread.wait();
    }
    QThread thread;
    // Owned by the worker's shutdown, not by this struct. Once the thread runs, the tests read the
    // copied `path` and the collected lists instead of calling into it.
    InstanceHandover* handover;
    QObject receiver;
    bool serving = false;
    QString path;
    QStringList links;
    QList<QStringList> files;
};

// Sends `bytes` as a peer would and returns the answer ("" when the connection closed without one).
QByteArray send(const QString& path, const QByteArray& bytes)
{
    // Uses the blocking calls of QLocalSocket, so it needs no event loop here; the running program
    // must be on another thread, or it could not answer while this one waits.
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000))
        return "not connected";
    socket.write(bytes);
    QByteArray answer;
    // An answer may come in pieces, so reading goes on until a newline. The 2000 ms apply to each
    // wait, not to the whole exchange; a timeout or a closed connection ends the loop with
    // whatever has arrived.
    while (!answer.contains('\n') && socket.waitForReadyRead(2000))
        answer += socket.readAll();
    return answer;
}

}  // namespace

// Each slot with a `_data` twin runs once for every row the twin adds. A failed QVERIFY or
// QCOMPARE returns from the slot at once, so clean-up rests on destructors and scope guards.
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
        // The length 18 is given because the constructor would otherwise stop at the zero byte: 15
        // for the prefix, then '4', the zero and '2'. The literal is split because "\02" would be
        // read as one octal escape.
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
        // The reason is filled in exactly when the message is refused, so an accepted line must
        // leave it empty.
        QCOMPARE(why.isEmpty(), accepted);
        if (link)
            QCOMPARE(link->toUtf8(), line);
    }

    // Files go over as absolute local "file://" URLs, and only those: what a program hands over
    // becomes files the running one reads and sends.
    void readsOnlyAbsoluteLocalFiles_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("paths");  // empty: refused
        QTest::newRow("one") << QByteArray("files file:///home/a/photo.png") << QStringList{"/home/a/photo.png"};
        // Only a literal space separates two URLs; the encoded %20 belongs to the first path.
        // %D1%84 are the two UTF-8 bytes of one Cyrillic letter.
        QTest::newRow("several, encoded") << QByteArray("files file:///home/a/b%20c.pdf file:///tmp/%D1%84.txt")
                                          << QStringList{"/home/a/b c.pdf", QString::fromUtf8("/tmp/ф.txt")};
        // The name holds a space, '#' and '?', which unencoded would split the message or start a
        // fragment or a query. The row passes only if filesMessage() encodes them and
        // readFilesMessage() restores them.
        QTest::newRow("round trip of a message")
            << InstanceHandover::filesMessage({"/home/a/x y#1?.png", QString::fromUtf8("/home/a/日本.jpg")}).toUtf8()
            << QStringList{"/home/a/x y#1?.png", QString::fromUtf8("/home/a/日本.jpg")};
        QTest::newRow("dot segments folded")
            << QByteArray("files file:///home/a/../b.png") << QStringList{"/home/b.png"};
        QTest::newRow("no file") << QByteArray("files ") << QStringList{};
        QTest::newRow("plain path") << QByteArray("files /etc/passwd") << QStringList{};
        QTest::newRow("relative") << QByteArray("files file:photo.png") << QStringList{};
        QTest::newRow("remote host") << QByteArray("files file://server/share/a.png") << QStringList{};
        QTest::newRow("web address") << QByteArray("files https://example.org/a.png") << QStringList{};
        // One unacceptable entry refuses the whole message; the good file before it is not passed
        // on alone.
        QTest::newRow("one bad among good") << QByteArray("files file:///a.png zorvaid://chat/1") << QStringList{};
        QTest::newRow("query") << QByteArray("files file:///a.png?x=1") << QStringList{};
        // %0A is harmless text on the wire and becomes a newline only when decoded, so the check
        // has to look at the decoded path.
        QTest::newRow("control character") << QByteArray("files file:///a%0Ab.png") << QStringList{};
        QTest::newRow("not utf-8") << QByteArray("files file:///a\xff.png") << QStringList{};
        QTest::newRow("too long") << "files file:///" + QByteArray(InstanceHandover::kMaxMessageBytes, 'a')
                                  << QStringList{};
    }
    void readsOnlyAbsoluteLocalFiles()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, paths);
        QString why;
        const std::optional<QStringList> read = InstanceHandover::readFilesMessage(line, &why);
        QCOMPARE(read.value_or(QStringList()), paths);
        // value_or() above makes a refusal look like an accepted empty list; asking for a reason
        // in the refused rows tells the two apart.
        QCOMPARE(why.isEmpty(), !paths.isEmpty());
    }

    void laterProgramHandsItsFilesToTheRunningOne()
    {
        RuntimeDir runtime;
        RunningProgram first({runtime.socket()});
        QVERIFY(first.serving);
        InstanceHandover later;
        const QStringList paths{"/home/a/one.png", "/home/a/two words.pdf"};
        // A files message travels through the same handOver() as a link; the "files " prefix alone
        // makes the running program emit filesHandedOver instead of linkHandedOver.
        QCOMPARE(later.handOver({runtime.socket()}, InstanceHandover::filesMessage(paths)),
                 InstanceHandover::Outcome::HandedOver);
        QCOMPARE(later.errorString(), QString());
        // The answer can reach this thread before the queued signal has been delivered, so the
        // list is polled instead of compared once.
        QTRY_COMPARE(first.files, QList<QStringList>{paths});
        QCOMPARE(first.links, QStringList());
        // A refused files message still leaves the program taking the next.
        QCOMPARE(send(runtime.socket(), "files /etc/passwd\n"), QByteArray("refused\n"));
        QCOMPARE(later.handOver({runtime.socket()}, "zorvaid://chat/5"), InstanceHandover::Outcome::HandedOver);
        QTRY_COMPARE(first.links, QStringList{"zorvaid://chat/5"});
        QCOMPARE(first.files.size(), 1);
    }

    void meetsOnlyInAPrivateRuntimeDirectory_data()
    {
        QTest::addColumn<QString>("setting");  // relative to a temporary directory; "-" unsets it
        // A mode of 0 means that the directory is not created at all.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("usable");
        QTest::newRow("private") << "run" << 0700 << true;
        QTest::newRow("open to the group") << "run" << 0750 << false;
        QTest::newRow("open to all") << "run" << 0777 << false;
        QTest::newRow("missing") << "absent" << 0 << false;
        // The directory exists with mode 0700, but the variable holds only "run", which is not an
        // absolute path.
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
        // A guard puts the variable back even when a failed check leaves the slot early; the
        // environment is shared by the whole process.
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", previous); });
        QString directory = base.filePath("run");
        if (mode) {
            QVERIFY(QDir().mkpath(directory));
            // chmod() sets the exact bits, whereas a mode given at creation is cut by the umask,
            // and 0777 could then end up closed to others.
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
        // A trailing slash names the same folder, so it must give the same socket; otherwise two
        // programs on one profile would miss each other.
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
        RunningProgram first({runtime.socket()});
        QVERIFY(first.serving);

        InstanceHandover later;
        QCOMPARE(later.handOver({runtime.socket()}, link), InstanceHandover::Outcome::HandedOver);
        QCOMPARE(later.errorString(), QString());
        // For the "no link" row this expects a list with one empty string, not an empty list: a
        // later program without a link is still announced.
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
        // 32768 bytes with no newline: the running program has to refuse by length alone, as
        // waiting for the end of the line would never finish.
        QTest::newRow("too long, never ended")
            << QByteArray(4 * InstanceHandover::kMaxMessageBytes, 'a') << QByteArray("refused\n");
        QTest::newRow("two lines") << QByteArray("zorvaid://chat/1\nzorvaid://chat/2\n") << QByteArray("ok\n");
    }
    void runningProgramRefusesBadMessagesAndGoesOn()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, answer);
        RuntimeDir runtime;
        RunningProgram first({runtime.socket()});
        QCOMPARE(send(runtime.socket(), bytes), answer);
        // Only the first line of a connection counts; the program still takes the next link.
        InstanceHandover later;
        QCOMPARE(later.handOver({runtime.socket()}, "zorvaid://chat/7"), InstanceHandover::Outcome::HandedOver);
        // Of the "two lines" row only chat/1 may arrive, followed by chat/7 from the separate
        // connection; after a refusal only chat/7 does.
        const QStringList expected =
            answer == "ok\n" ? QStringList{"zorvaid://chat/1", "zorvaid://chat/7"} : QStringList{"zorvaid://chat/7"};
        QTRY_COMPARE(first.links, expected);
    }

    void refusedLinkStillEndsTheLaterProgram()
    {
        RuntimeDir runtime;
        RunningProgram first({runtime.socket()});
        InstanceHandover later;
        // HandedOver here means that a running program answered, even with "refused"; the refusal
        // shows only in errorString().
        QCOMPARE(later.handOver({runtime.socket()}, "not a link"), InstanceHandover::Outcome::HandedOver);
        QVERIFY(!later.errorString().isEmpty());
        // Polling for an empty list would succeed at once, so this processes events for 50 ms to
        // let a wrongly emitted link show up first.
        QTest::qWait(50);
        QCOMPARE(first.links, QStringList());
    }

    // Nobody listens where a program ended without removing its socket, nor where none ever ran.
    void laterProgramFindsNobodyWhereNobodyListens()
    {
        RuntimeDir runtime;
        InstanceHandover later;
        QCOMPARE(later.handOver({runtime.socket()}, "zorvaid://chat/1"), InstanceHandover::Outcome::NobodyListens);
        // The first call met no file at all; this one meets a socket file without a listener, and
        // both must give the same outcome.
        QVERIFY(makeStaleSocket(runtime.socket()));
        QCOMPARE(later.handOver({runtime.socket()}, "zorvaid://chat/1"), InstanceHandover::Outcome::NobodyListens);
    }

    void replacesASocketNobodyAnswers()
    {
        RuntimeDir runtime;
        QVERIFY(makeStaleSocket(runtime.socket()));
        {
            // The inner scope destroys the handover before the last check, which looks for the
            // socket file its destructor should have removed.
            InstanceHandover handover;
            QVERIFY(handover.serve({runtime.socket()}));
            QVERIFY(QFile::exists(runtime.socket()));
        }
        QVERIFY(!QFile::exists(runtime.socket()));  // the running program leaves none behind
    }

    // A path that holds something else is left alone; the next meeting point serves instead.
    void neverUsesAPathThatIsNoSocket()
    {
        RuntimeDir runtime;
        QFile planted(runtime.socket());
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("not a socket");
        planted.close();
        InstanceHandover handover;
        QVERIFY(!handover.serve({runtime.socket()}));
        QVERIFY(!handover.errorString().isEmpty());
        QVERIFY(planted.open(QIODevice::ReadOnly));
        // Failing to serve is not enough: the planted file must also keep its content, so it was
        // neither replaced nor truncated.
        QCOMPARE(planted.readAll(), QByteArray("not a socket"));
        planted.close();

        const QString next = runtime.dir.filePath("next.sock");
        RunningProgram first({runtime.socket(), next});
        QVERIFY(first.serving);
        QCOMPARE(first.path, next);
        InstanceHandover later;
        // The later program gets the same list and has to pass over the planted file as well, or
        // the two sides would settle on different points.
        QCOMPARE(later.handOver({runtime.socket(), next}, "zorvaid://chat/3"), InstanceHandover::Outcome::HandedOver);
        QTRY_COMPARE(first.links, QStringList{"zorvaid://chat/3"});
    }

    // The profile folder first, where its path fits a socket address; the runtime directory when it
    // is safe.
    void meetingPointsFollowTheProfileAndTheRuntimeDirectory_data()
    {
        QTest::addColumn<int>("profileChars");  // length of the profile folder's last name
        QTest::addColumn<bool>("runtime");
        QTest::addColumn<QStringList>("points");  // "profile", "runtime"
        // "/tmp/" plus 9 letters plus "/instance.sock" is 28 characters and fits a socket address.
        // With 120 letters it is 139, beyond the 107 available, so the profile point drops out.
        QTest::newRow("short profile, runtime directory") << 9 << true << QStringList{"profile", "runtime"};
        QTest::newRow("short profile, no runtime directory") << 9 << false << QStringList{"profile"};
        QTest::newRow("long profile, runtime directory") << 120 << true << QStringList{"runtime"};
        QTest::newRow("long profile, no runtime directory") << 120 << false << QStringList{};
    }
    void meetingPointsFollowTheProfileAndTheRuntimeDirectory()
    {
        QFETCH(int, profileChars);
        QFETCH(bool, runtime);
        QFETCH(QStringList, points);
        RuntimeDir run;
        const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", previous); });
        if (runtime)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run.dir.path()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        // The folder is not created by this slot; the expected points follow from the length of
        // its path.
        const QString profile = "/tmp/" + QString(profileChars, 'p');
        QStringList expected;
        for (const QString& point : points)
            expected << (point == "profile" ? profile + "/instance.sock"
                                            : InstanceHandover::socketPath(run.dir.path(), profile));
        QCOMPARE(InstanceHandover::meetingPoints(profile), expected);
    }

    // The profile is one program's while its lock lives, whoever else tries: another lock in the
    // same process stands for another program here, as the lock belongs to its open file.
    void profileLockIsOneProgramsAtATime()
    {
        QTemporaryDir home;
        // Neither "data" nor "zorvadesk" exists yet, so acquire() has to create the whole path
        // before it can lock.
        const QString profile = home.filePath("data/zorvadesk");
        auto first = std::make_unique<ProfileLock>(profile);
        QCOMPARE(first->acquire(), ProfileLock::Result::Acquired);
        // Qt reports the owner's rights and the current user's rights as separate flags, and both
        // are set for one's own folder. The exact comparison also fails if the group or others
        // have any right, so it demands 0700.
        QCOMPARE(QFile::permissions(profile),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                     | QFile::ExeUser);
        ProfileLock second(profile);
        QCOMPARE(second.acquire(), ProfileLock::Result::HeldByAnother);
        // Destroying the first lock releases the profile, and the same second object may then try
        // again after its earlier failure.
        first.reset();
        QCOMPARE(second.acquire(), ProfileLock::Result::Acquired);
    }

    void profileLockRefusesWhatIsNotTheUsers_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("lock file is a link") << "link";
        QTest::newRow("profile is a file") << "file";
    }
    void profileLockRefusesWhatIsNotTheUsers()
    {
        QFETCH(QString, planted);
        QTemporaryDir home;
        const QString profile = home.filePath("profile");
        if (planted == "link") {
            QVERIFY(QDir().mkpath(profile));
            // The link points to a file that does not exist. Opening the lock through it with
            // creation allowed would make "elsewhere", which the last check of this slot rules
            // out.
            QVERIFY(QFile::link(home.filePath("elsewhere"), profile + "/instance.lock"));
        } else {
            QFile file(profile);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ProfileLock lock(profile);
        QCOMPARE(lock.acquire(), ProfileLock::Result::Failed);
        QVERIFY(!lock.errorString().isEmpty());
        QVERIFY(!QFile::exists(home.filePath("elsewhere")));
    }
};

// Returns 0 when all tests pass. It makes no QCoreApplication itself, yet the queued signals and
// QTRY waits need one, so one must exist before the call.
int runInstanceHandoverTest(int argc, char** argv)
{
    InstanceHandoverTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "instance_handover_test.moc"
