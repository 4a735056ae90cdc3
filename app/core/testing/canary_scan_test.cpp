/*
 * Checks the scan against a folder full of things it must not read, follow or wait for. Each test
 * that needs the folder builds a fresh one and asserts that make succeeded, so a missing trap
 * fails the test and does not pass unnoticed. The data rows cover one kind of entry each for the
 * head read; the last test covers the listing and the search over the whole folder.
 */
#include "app/core/testing/canary_scan.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using namespace zorva::testing;

namespace {

const QByteArray kCanary = "canary-7f3a9c";
constexpr qint64 kSparseSize = 4LL * 1024 * 1024 * 1024;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A 4 GB file that takes no room on disk, with the canary past the scan's limit.
bool writeSparse(const QString& path)
{
    QFile file(path);
    // The canary starts 16 bytes past the limit, so the head holds none of it. The resize then
    // extends the file without writing data.
    return file.open(QIODevice::WriteOnly) && file.seek(kCanaryReadLimit + 16) && file.write(kCanary) > 0
        && file.resize(kSparseSize);
}

// What another program may leave in a temporary folder, beside the test's own file
// "own/secret.txt" and a 4 GB sparse "own/big.bin": a FIFO nobody writes, links to /dev/zero, to a
// file and to a folder outside, a listening socket and a folder nobody may enter.
struct HostileFolder {
    QTemporaryDir root;
    QTemporaryDir outside;
    QLocalServer socket;
    QString folder;

    // Builds the folder in one chain that stops at the first failure. The path is set before
    // anything can fail, and the mode of "locked" is taken away last.
    bool make()
    {
        folder = root.filePath(QStringLiteral("scan"));
        const QDir dir(folder);
        const auto link = [&dir](const QString& target, const char* name) {
            return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dir.filePath(name)).constData())
                == 0;
        };
        const QString outsideFile = outside.filePath(QStringLiteral("elsewhere.txt"));
        return root.isValid() && outside.isValid() && QDir().mkpath(dir.filePath("own"))
            && QDir().mkpath(dir.filePath("locked")) && writeFile(dir.filePath("own/secret.txt"), "x" + kCanary + "y")
            && writeSparse(dir.filePath("own/big.bin")) && writeFile(outsideFile, kCanary)
            && ::mkfifo(QFile::encodeName(dir.filePath("fifo.png")).constData(), 0600) == 0
            && link(QStringLiteral("/dev/zero"), "zero") && link(outsideFile, "linked.txt")
            && link(outside.path(), "linked-folder") && socket.listen(dir.filePath("socket"))
            && ::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0) == 0;
    }

    // Gives the locked folder its permissions back. This body runs before the members are
    // destroyed, so the temporary folders can still be removed with everything in them.
    ~HostileFolder()
    {
        if (!folder.isEmpty())
            ::chmod(QFile::encodeName(QDir(folder).filePath("locked")).constData(), 0700);
    }
};

}  // namespace

class CanaryScanTest : public QObject {
    Q_OBJECT

private slots:
    void everyTestHasItsOwnTemporaryFolder()
    {
        const QString binary = qEnvironmentVariable("ZORVA_BINARY_DIR");
        if (binary.isEmpty())
            QSKIP("run outside ctest: no test environment");
        // The closing slash makes the temporary path a folder below "tmp": a sibling whose name
        // merely starts with "tmp" does not match.
        const QString own = QDir(binary).canonicalPath() + QStringLiteral("/tmp/");
        QVERIFY2(QDir::tempPath().startsWith(own), qPrintable(QDir::tempPath()));
        QTemporaryDir dir;
        QVERIFY(dir.path().startsWith(QDir::tempPath() + QLatin1Char('/')));
    }

    void readsOnlyRegularFilesAndABoundedHead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("bytes");  // -1: nothing read
        // The file is "x", the 13 bytes of the canary and "y", so 15 bytes are read.
        QTest::newRow("regular file") << "own/secret.txt" << qint64(kCanary.size() + 2);
        QTest::newRow("4 GB sparse file") << "own/big.bin" << kCanaryReadLimit;
        QTest::newRow("fifo") << "fifo.png" << qint64(-1);
        QTest::newRow("link to /dev/zero") << "zero" << qint64(-1);
        QTest::newRow("link to a file") << "linked.txt" << qint64(-1);
        QTest::newRow("folder") << "own" << qint64(-1);
        QTest::newRow("socket") << "socket" << qint64(-1);
        QTest::newRow("missing") << "gone.txt" << qint64(-1);
    }

    void readsOnlyRegularFilesAndABoundedHead()
    {
        QFETCH(QString, name);
        QFETCH(qint64, bytes);
        HostileFolder hostile;
        QVERIFY(hostile.make());
        const std::optional<QByteArray> head = readRegularFileHead(QDir(hostile.folder).filePath(name));
        // No head counts as -1, which keeps it apart from an empty head of size 0.
        QCOMPARE(head ? qint64(head->size()) : qint64(-1), bytes);
    }

    void scanWalksOnlyTheFolderAndItsRegularFiles()
    {
        HostileFolder hostile;
        QVERIFY(hostile.make());
        // The listing is sorted, so the expected order is fixed whatever order the file system
        // gives.
        QCOMPARE(regularFilesUnder(hostile.folder), (QStringList{"own/big.bin", "own/secret.txt"}));
        // The canary outside (behind both links) and past the limit of the sparse file is not seen.
        QCOMPARE(filesHolding(hostile.folder, kCanary), QStringList{"own/secret.txt"});
    }
};

QTEST_GUILESS_MAIN(CanaryScanTest)
#include "canary_scan_test.moc"
