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

#include <map>
#include <optional>
#include <utility>

using namespace zorva;

// Kills a writer process (SIGKILL) many times in the middle of a stream of outbox, secure-store
// and plain box writes, most of them overwrites or removals of earlier values. After each kill,
// every write the writer reported as done must be on disk, nothing else may have changed except
// the one write it was in, and no box may have become unreadable.
class StorageCrashTest : public QObject {
    Q_OBJECT

private:
    struct Write {
        QString kind;
        QString key;
        std::optional<QString> value;  // none for a removal
    };

    QString dataDir_;
    QSet<QString> ackedOps_;
    QSet<QString> inflightOps_;
    std::map<QString, QString> secureModel_;
    std::map<QString, QString> boxModel_;
    std::optional<Write> pending_;  // announced, not yet reported done

    // Applies one line of the writer's output; answers whether it reported a write done.
    bool consume(const QByteArray& line)
    {
        if (line == "done") {
            if (!pending_)
                return false;
            const Write w = *std::exchange(pending_, std::nullopt);
            if (w.kind == "outbox")
                ackedOps_.insert(w.key);
            else if (w.kind == "inflight")
                inflightOps_.insert(w.key);
            else
                apply(w.kind.startsWith("secure") ? secureModel_ : boxModel_, w);
            return true;
        }
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 3 || parts[0] != "will")
            return false;
        Write w{QString::fromLatin1(parts[1]), QString::fromLatin1(parts[2]), std::nullopt};
        if (parts.size() > 3)
            w.value = QString::fromLatin1(parts[3]);
        pending_ = w;
        return false;
    }

    static void apply(std::map<QString, QString>& model, const Write& w)
    {
        if (w.value)
            model[w.key] = *w.value;
        else
            model.erase(w.key);
    }

    // `actual` must equal the model, but the key of a write cut by the kill may hold either its
    // old or its new value. The model then takes what is on disk, so the next round builds on it.
    void checkAgainstModel(std::map<QString, QString>& model, const std::map<QString, QString>& actual,
                           const QString& kindPrefix)
    {
        std::map<QString, QString> expected = model;
        if (pending_ && pending_->kind.startsWith(kindPrefix)) {
            std::map<QString, QString> withCut = model;
            apply(withCut, *pending_);
            QVERIFY2(actual == expected || actual == withCut,
                     qPrintable(kindPrefix + " differs around " + pending_->key));
        } else {
            QVERIFY2(actual == expected, qPrintable(kindPrefix + " differs from what was reported done"));
        }
        model = actual;
    }

    void verifyEverythingAcknowledgedIsThere()
    {
        BoxStore store;
        auto secure = std::make_unique<SecureStorageDesktop>(store, nullptr, Clock::system());
        QCoro::waitFor(secure->initialize());
        QCOMPARE(secure->keySource(), SecureStorageDesktop::KeySource::KeyFile);
        std::map<QString, QString> secureActual;
        for (int i = 0; i < 13; ++i) {
            const QString key = QStringLiteral("key-%1").arg(i);
            if (const auto value = QCoro::waitFor(secure->read(key)))
                secureActual[key] = *value;
        }
        checkAgainstModel(secureModel_, secureActual, QStringLiteral("secure"));
        Box& secureBox = *store.box("secure_box_v2");
        for (const QString& key : secureBox.keys())
            QVERIFY2(secureBox.getText(key).has_value(), qPrintable(key));  // throws when unreadable

        Box& plain = store.openBox("crash_box_v1", BoxOptions{BoxValues::Text, {}, false});
        std::map<QString, QString> boxActual;
        for (const QString& key : plain.keys())
            boxActual[key] = plain.getText(key).value_or(QString());
        checkAgainstModel(boxModel_, boxActual, QStringLiteral("box"));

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
        int overwrites = 0;
        int removals = 0;
        for (int round = 0; round < 20; ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::SeparateChannels);
            writer.start(child, {QString::number(round * 100000)});
            QVERIFY(writer.waitForStarted(10000));
            // Kill after a different number of finished writes each round, while writes go on.
            const int killAfter = 3 + (round * 37) % 90;
            int seen = 0;
            QByteArray output;
            while (seen < killAfter) {
                if (!writer.waitForReadyRead(10000))
                    QFAIL(qPrintable("writer stopped: " + writer.readAllStandardError()));
                output += writer.readAllStandardOutput();
                int newline;
                while ((newline = output.indexOf('\n')) >= 0) {
                    const QByteArray line = output.left(newline);
                    output.remove(0, newline + 1);
                    if (line.startsWith("will box-") || line.startsWith("will secure-")) {
                        const QList<QByteArray> parts = line.split(' ');
                        const auto& model = line.startsWith("will box-") ? boxModel_ : secureModel_;
                        if (parts.size() == 3)
                            ++removals;
                        else if (model.count(QString::fromLatin1(parts[2])))
                            ++overwrites;
                    }
                    if (consume(line))
                        ++seen;
                }
            }
            writer.kill();  // SIGKILL
            QVERIFY(writer.waitForFinished(10000));
            // Lines printed just before the kill may still sit in the pipe.
            output += writer.readAllStandardOutput();
            for (const QByteArray& line : output.split('\n'))
                consume(line);
            verifyEverythingAcknowledgedIsThere();
            if (QTest::currentTestFailed())
                return;
            pending_.reset();
        }
        QVERIFY(ackedOps_.size() >= 20);
        QVERIFY2(overwrites >= 20 && removals >= 20,
                 qPrintable(QString("%1 overwrites, %2 removals").arg(overwrites).arg(removals)));
    }
};

QTEST_GUILESS_MAIN(StorageCrashTest)
#include "storage_crash_test.moc"
