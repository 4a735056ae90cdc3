#include "app/core/storage/box/box_store.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/storage/secure/secure_storage_desktop.h"
#include "app/core/utils/clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace zorva;

// Kills a writer process (SIGKILL) many times in the middle of a stream of outbox and secure-store
// writes. After each kill, every write the writer reported as done must be there and readable, and
// no box may have become unreadable.
class StorageCrashTest : public QObject {
    Q_OBJECT

private:
    QString dataDir_;
    QSet<QString> ackedOps_;
    QSet<QString> inflightOps_;
    QSet<QString> ackedKeys_;

    void verifyEverythingAcknowledgedIsThere()
    {
        BoxStore store;
        auto secure = std::make_unique<SecureStorageDesktop>(store, nullptr, Clock::system());
        QCoro::waitFor(secure->initialize());
        QCOMPARE(secure->keySource(), SecureStorageDesktop::KeySource::KeyFile);
        for (const QString& key : std::as_const(ackedKeys_)) {
            const auto value = QCoro::waitFor(secure->read(key));
            QVERIFY2(value == "value-" + key.mid(4), qPrintable(key));
        }
        Box& secureBox = *store.box("secure_box_v2");
        for (const QString& key : secureBox.keys())
            QVERIFY2(secureBox.getText(key).has_value(), qPrintable(key));  // throws when unreadable

        Box& outbox = store.openBox("outbox_v1", BoxOptions{BoxValues::Text, {}, false});
        QSet<QString> stored;
        for (const QString& key : outbox.keys()) {
            const OutboxOp op = OutboxOp::fromStoredText(outbox.getText(key)->toUtf8());
            QCOMPARE(op.opId, key);
            if (inflightOps_.contains(key))
                QVERIFY(op.status == OutboxOpStatus::Inflight || op.status == OutboxOpStatus::Pending);
            stored.insert(key);
        }
        for (const QString& id : std::as_const(ackedOps_))
            QVERIFY2(stored.contains(id), qPrintable(id));
        store.closeAll();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("zorva-crash"));
        QCoreApplication::setApplicationName(QStringLiteral("zorva-crash"));
        dataDir_ = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir(dataDir_).removeRecursively();
        QVERIFY(QDir().mkpath(dataDir_));
        // No credential store in the writer: the key comes from the key file on every start.
        QFile key(dataDir_ + "/.secure_box_v2.key");
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(QByteArray(32, '\x5a').toBase64() + "\n");
    }

    void acknowledgedWritesSurviveKills()
    {
        const QString child = QCoreApplication::applicationDirPath() + "/storage_crash_child";
        QVERIFY(QFile::exists(child));
        for (int round = 0; round < 20; ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::SeparateChannels);
            writer.start(child, {QString::number(round * 100000)});
            QVERIFY(writer.waitForStarted(10000));
            // Kill after a different number of acknowledgements each round, while writes go on.
            const int killAfter = 3 + (round * 37) % 90;
            int seen = 0;
            QByteArray pending;
            while (seen < killAfter) {
                if (!writer.waitForReadyRead(10000))
                    QFAIL(qPrintable("writer stopped: " + writer.readAllStandardError()));
                pending += writer.readAllStandardOutput();
                int newline;
                while ((newline = pending.indexOf('\n')) >= 0) {
                    const QList<QByteArray> parts = pending.left(newline).split(' ');
                    pending.remove(0, newline + 1);
                    QCOMPARE(parts.size(), 2);
                    const QString id = QString::fromLatin1(parts[1]);
                    if (parts[0] == "outbox")
                        ackedOps_.insert(id);
                    else if (parts[0] == "inflight")
                        inflightOps_.insert(id);
                    else
                        ackedKeys_.insert(id);
                    ++seen;
                }
            }
            writer.kill();  // SIGKILL
            QVERIFY(writer.waitForFinished(10000));
            // A line printed just before the kill may still sit in the pipe.
            pending += writer.readAllStandardOutput();
            for (const QByteArray& line : pending.split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 2 && parts[0] == "outbox")
                    ackedOps_.insert(QString::fromLatin1(parts[1]));
                else if (parts.size() == 2 && parts[0] == "secure")
                    ackedKeys_.insert(QString::fromLatin1(parts[1]));
            }
            verifyEverythingAcknowledgedIsThere();
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(ackedOps_.size() >= 20);
        QVERIFY(ackedKeys_.size() >= 20);
    }
};

QTEST_GUILESS_MAIN(StorageCrashTest)
#include "storage_crash_test.moc"
