#include "app/core/storage/box/box_store.h"
#include "app/core/testing/dev_server.h"
#include "app/core/utils/clock.h"
#include "app/features/notes/data/notes_local_data_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>

using namespace zorva;
using namespace zorva::testing;

// Kills a process that writes notes while its outbox drains against the dev server (SIGKILL, many
// times, at random points), starts it again each time, and at the end lets it replay what is owed.
// Every change the writer reported done must then be on the server, or still on the device as an
// unsent or conflicting note with that text; a note deleted must be gone; and the server holds no
// note the device does not know (no duplicate of a create sent twice).
class NotesCrashTest : public QObject {
    Q_OBJECT

    QString dir_;
    std::map<QString, QString> live_;  // id -> content the writer last reported done
    std::set<QString> deleted_;

    // What the device holds now, read from the writer's files while it is down.
    std::map<QString, QString> stored()
    {
        std::map<QString, QString> out;
        BoxStore boxes(dir_);
        for (const char* name : {"notes_local", "notes_tombstones"})
            boxes.openBox(QString::fromLatin1(name), BoxOptions{BoxValues::Text, {}, false});
        NotesLocalDataSource local(boxes, Clock::system());
        for (const NoteEntity& note : local.getAll())
            out[note.id] = note.content;
        return out;
    }

private slots:
    void nothingIsLostAcrossKills()
    {
        DevServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const DevServer::Tokens me = server.mintTokens({}, {{"username", "writer"}});
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        dir_ = temp.path();
        const QString child = QCoreApplication::applicationDirPath() + "/notes_crash_child";
        QVERIFY(QFile::exists(child));
        const QString base = server.baseUrl().toString();

        for (int round = 1; round <= 12; ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::SeparateChannels);
            writer.start(child, {dir_, base, me.accessToken, QString::number(round)});
            QVERIFY(writer.waitForStarted(10000));
            const int killAfter = 4 + (round * 37) % 25;
            int acknowledged = 0;
            QString pendingKind;
            QString pendingId;
            QString pendingContent;
            auto consume = [&](const QByteArray& raw) {
                const QStringList parts = QString::fromUtf8(raw).trimmed().split(' ');
                if (parts.value(0) == "will") {
                    pendingKind = parts.value(1);
                    pendingId = parts.value(2);
                    pendingContent = parts.value(3);
                } else if (parts.value(0) == "created") {
                    live_[parts.value(1)] = pendingContent;
                    pendingKind.clear();
                    ++acknowledged;
                } else if (parts.value(0) == "done") {
                    if (pendingKind == "edit")
                        live_[pendingId] = pendingContent;
                    if (pendingKind == "delete") {
                        live_.erase(pendingId);
                        deleted_.insert(pendingId);
                    }
                    pendingKind.clear();
                    ++acknowledged;
                }
            };
            while (acknowledged < killAfter) {
                if (!writer.canReadLine() && !writer.waitForReadyRead(10000))
                    QFAIL(qPrintable("the writer stopped: " + QString::fromUtf8(writer.readAllStandardError())));
                while (writer.canReadLine())
                    consume(writer.readLine());
            }
            writer.kill();
            QVERIFY(writer.waitForFinished(10000));
            // Lines printed just before the kill may still sit in the pipe.
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    consume(line);
            // The change the kill cut may or may not have landed: the device's files tell.
            if (!pendingKind.isEmpty()) {
                const std::map<QString, QString> now = stored();
                for (const auto& [id, content] : now)
                    if (!live_.count(id) && !deleted_.count(id))
                        live_[id] = content;
                if (pendingKind == "edit" && now.count(pendingId))
                    live_[pendingId] = now.at(pendingId);
                if (pendingKind == "delete" && !now.count(pendingId)) {
                    live_.erase(pendingId);
                    deleted_.insert(pendingId);
                }
            }
            const std::map<QString, QString> onDevice = stored();
            for (const auto& [id, content] : onDevice)
                QVERIFY2(live_.count(id) && live_.at(id) == content,
                         qPrintable(QString("round %1: %2 holds %3, the writer reported %4")
                                        .arg(round)
                                        .arg(id, content, live_.count(id) ? live_.at(id) : QString("nothing"))));
            QCOMPARE(onDevice.size(), live_.size());
        }

        QProcess finish;
        finish.start(child, {dir_, base, me.accessToken, "finish"});
        QVERIFY(finish.waitForFinished(60000));
        std::map<QString, QStringList> device;
        for (const QByteArray& line : finish.readAllStandardOutput().split('\n')) {
            const QStringList parts = QString::fromUtf8(line).split(' ');
            if (parts.value(0) == "note")
                device[parts.value(1)] = parts.mid(2);
        }
        std::map<QString, QString> onServer;
        const QJsonArray notes =
            QJsonDocument::fromJson(server.request("GET", "/__test__/notes?userId=" + me.userId).body).array();
        for (const QJsonValue& note : notes)
            onServer[note.toObject().value("id").toString()] = note.toObject().value("content").toString();

        QVERIFY(live_.size() > 5);
        for (const auto& [id, content] : live_) {
            if (onServer.count(id) && onServer.at(id) == content)
                continue;
            // Still the user's on the device: unsent (given up) or waiting for a choice.
            const QStringList held = device.count(id) ? device.at(id) : QStringList();
            QVERIFY2(held.value(2) == content && (held.value(0) == "1" || held.value(1) == "1"),
                     qPrintable(id + " lost its text " + content));
        }
        for (const QString& id : deleted_)
            QVERIFY2(!onServer.count(id), qPrintable(id + " came back"));
        for (const auto& [id, content] : onServer)
            QVERIFY2(live_.count(id), qPrintable("the server holds a note the device does not know: " + id));
    }
};

QTEST_GUILESS_MAIN(NotesCrashTest)
#include "notes_crash_test.moc"
