/*
 * Runs PrivateTempFiles on the real file system, inside a QTemporaryDir made anew for each case.
 * The cases cover replacing a file under an open reader, narrowing a directory that was open to
 * others, and refusing bad names or roots. Permissions are compared through a mask, so the result
 * must have no bit set for group or others.
 */
#include "app/core/utils/private_temp_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;

namespace {

constexpr auto kGroupAndOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

}  // namespace

class PrivateTempFilesTest : public QObject {
    Q_OBJECT
private slots:
    void writesNewFilesIntoAnOwnerOnlyDirectory()
    {
        QTemporaryDir base;
        // Neither directory exists yet, so write has to create the whole path.
        const QString root = base.path() + "/nested/tmp";
        const PrivateTempFiles files(root);
        QString error;
        const QString path = files.write(QStringLiteral("reply.wav"), "first", &error);
        QCOMPARE(path, root + "/reply.wav");
        QCOMPARE(QFileInfo(root).permissions() & kGroupAndOther, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(path).permissions() & kGroupAndOther, QFileDevice::Permissions());

        // A reader holding the old file keeps it whole: the new bytes arrive as a new file.
        QFile reader(path);
        // Opened before the second write, so a rewrite in place would show through this handle.
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(files.write(QStringLiteral("reply.wav"), "second, longer", &error), path);
        QCOMPARE(reader.readAll(), QByteArray("first"));
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("second, longer"));
        // Also shows that no temporary file from the replacement is left beside the target.
        QCOMPARE(QDir(root).entryList(QDir::Files), QStringList{"reply.wav"});
    }

    void narrowsAnOpenDirectory()
    {
        QTemporaryDir base;
        // Qt gives owner, user, group and other one hex digit each, so 0x7755 is rwx for owner and
        // user and r-x for the rest.
        QVERIFY(QFile::setPermissions(base.path(), QFileDevice::Permissions(0x7755)));
        QVERIFY(PrivateTempFiles(base.path()).ensureDirectory());
        QCOMPARE(QFileInfo(base.path()).permissions() & kGroupAndOther, QFileDevice::Permissions());
    }

    void refusesWhatIsNotAPlainNameOrAPrivateDirectory_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("setup");
        QTest::newRow("separator") << "../x.wav"
                                   << "";
        QTest::newRow("dot dot") << ".."
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("directory is a link") << "x.wav"
                                             << "link";
        QTest::newRow("directory is a file") << "x.wav"
                                             << "file";
    }
    void refusesWhatIsNotAPlainNameOrAPrivateDirectory()
    {
        QFETCH(QString, name);
        QFETCH(QString, setup);
        QTemporaryDir base;
        QString root = base.path() + "/tmp";
        if (setup == "link") {
            QVERIFY(QDir().mkpath(base.path() + "/elsewhere"));
            QVERIFY(QFile::link(base.path() + "/elsewhere", root));
        }
        if (setup == "file") {
            QFile file(root);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QString error;
        // Bad names are refused before ensureDirectory runs; the link and file rows pass the name
        // check and fail in ensureDirectory.
        QVERIFY(PrivateTempFiles(root).write(name, "x", &error).isEmpty());
        QVERIFY(!error.isEmpty());
        // In the link row this shows that nothing was written through the link; in the other rows
        // the directory does not exist and counts as empty.
        QVERIFY(QDir(base.path() + "/elsewhere").isEmpty());
    }
};

QTEST_GUILESS_MAIN(PrivateTempFilesTest)
#include "private_temp_files_test.moc"
