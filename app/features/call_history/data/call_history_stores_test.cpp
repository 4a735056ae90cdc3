/*
 * Checks the stores behind the call history, the mesh call repository, the answer cache and the
 * owner guard, against real boxes in a temporary directory. Each test gets a new directory and
 * BoxStore, so nothing carries over between tests. The stores share that BoxStore, which lets a
 * test reach past a store, write bad values straight into its box and see what the store then
 * returns. Stores are opened with init() before they are expected to keep anything.
 */
#include "app/core/storage/box/box_store.h"
#include "app/core/testing/log_capture.h"
#include "app/features/call_history/data/call_history_cache_service.h"
#include "app/features/call_history/data/call_history_owner.h"
#include "app/features/call_history/data/hive_mesh_call_history_repository.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;

namespace {

// Builds a call that starts at 10:`minute` and ends at 11:00, so `minute` has to stay below 60 and
// alone decides the sort order. The peer key is 32 bytes that all equal the call id, which keeps
// the keys of small ids distinct.
MeshCallHistoryEntry entry(std::int64_t callId, int minute, const QString& name = {})
{
    MeshCallHistoryEntry e;
    e.callId = callId;
    e.peerDevicePkBase64 = QString::fromLatin1(QByteArray(32, char(callId)).toBase64());
    if (!name.isEmpty())
        e.peerName = name;
    e.startedAt = Instant::fromUtc(2026, 3, 1, 10, minute);
    e.endedAt = Instant::fromUtc(2026, 3, 1, 11);
    e.endReason = QStringLiteral("localHangup");
    return e;
}

QList<std::int64_t> ids(const QList<MeshCallHistoryEntry>& entries)
{
    QList<std::int64_t> out;
    for (const MeshCallHistoryEntry& e : entries)
        out << e.callId;
    return out;
}

// Replaces the whole file with 4096 bytes of 'x'; callers do this before init() opens the box.
// QVERIFY returns without a value on failure, so this helper has to be void, and a failed open
// ends only the helper.
void damage(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, 'x'));
}

}  // namespace

class CallHistoryStoresTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        boxes_ = std::make_unique<BoxStore>(dir_->path());
    }
    void cleanup()
    {
        // The store goes first because destroying the QTemporaryDir deletes the directory its box
        // files live in.
        boxes_.reset();
        dir_.reset();
    }

    void damagedMeshBoxIsRecreatedWithItsLogLine()
    {
        damage(boxes_->pathOf(QString::fromLatin1(HiveMeshCallHistoryRepository::kBoxName)));
        testing::LogCapture log;
        HiveMeshCallHistoryRepository repository(*boxes_);
        repository.init();
        QVERIFY2(log.contains(QStringLiteral("[mesh-call-history] open failed: ")), qPrintable(log.lines().join('\n')));
        QVERIFY(log.contains(QStringLiteral(" — recreating")));
        QVERIFY(repository.getAll().isEmpty());
        // An empty list alone could also come from a box that failed to open, so a write and a
        // read back show that the recreated box works.
        repository.add(entry(1, 0));
        QCOMPARE(ids(repository.getAll()), QList<std::int64_t>{1});
    }

    void malformedValuesAreSkippedAndTheRestSortedNewestFirst()
    {
        {
            HiveMeshCallHistoryRepository repository(*boxes_);
            repository.init();
            repository.add(entry(1, 10));
            repository.add(entry(2, 30));
            repository.add(entry(3, 20));
        }
        // The first repository is gone by now, but its box is still open in `boxes_`, so the bad
        // values land beside the three good ones. One is not JSON at all; the other parses but has
        // only a call id.
        Box& box = boxes_->openedBox(QString::fromLatin1(HiveMeshCallHistoryRepository::kBoxName));
        box.putText(QStringLiteral("9"), QStringLiteral("{not json"));
        box.putText(QStringLiteral("10"), QStringLiteral("{\"callId\":10}"));
        testing::LogCapture log;
        HiveMeshCallHistoryRepository reopened(*boxes_);
        reopened.init();
        // The starts are 10:30, 10:20 and 10:10 for ids 2, 3 and 1, an order that matches neither
        // the ids nor the order of adding.
        QCOMPARE(ids(reopened.getAll()), (QList<std::int64_t>{2, 3, 1}));
        // Two bad values give four lines over init() and getAll() together: a bad value stays in
        // the box and is logged again on the next read.
        QCOMPARE(log.matching(QStringLiteral("[mesh-call-history] skipping malformed entry: ")).size(), 4);
    }

    void watchDeliversTheRememberedListFirstThenEveryAnnouncement()
    {
        HiveMeshCallHistoryRepository repository(*boxes_);
        repository.init();
        repository.add(entry(1, 10, QStringLiteral("Ann")));
        std::unique_ptr<MeshCallHistoryWatch> watch = repository.watch();
        QSignalSpy lists(watch.get(), &MeshCallHistoryWatch::listed);
        QCOMPARE(lists.size(), 0);  // queued to the event loop, not delivered on subscribing
        // An entry with an existing call id replaces it; the listener gets the whole new list.
        repository.add(entry(1, 40, QStringLiteral("Anna")));
        repository.add(entry(2, 20));
        // No event loop has run since watch(), yet three lists are here: the first add also
        // delivers the pending one, ahead of its own. That pending list still says "Ann", so it
        // was fixed before the add changed the entry.
        QCOMPARE(lists.size(), 3);
        const auto first = lists.at(0).at(0).value<QList<MeshCallHistoryEntry>>();
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.first().peerName, QStringLiteral("Ann"));
        const auto last = lists.at(2).at(0).value<QList<MeshCallHistoryEntry>>();
        QCOMPARE(ids(last), (QList<std::int64_t>{1, 2}));
        QCOMPARE(last.first().peerName, QStringLiteral("Anna"));

        // Nothing added: the remembered list still arrives.
        std::unique_ptr<MeshCallHistoryWatch> quiet = repository.watch();
        QSignalSpy quietLists(quiet.get(), &MeshCallHistoryWatch::listed);
        // No add follows this watch() yet, so the list can only come through the event loop, which
        // QTRY_COMPARE keeps running while it waits.
        QTRY_COMPARE(quietLists.size(), 1);
        QCOMPARE(ids(quietLists.at(0).at(0).value<QList<MeshCallHistoryEntry>>()), (QList<std::int64_t>{1, 2}));
        watch.reset();
        repository.add(entry(3, 0));  // a cancelled watch hears nothing
        QCOMPARE(quietLists.size(), 2);
    }

    void cacheKeepsTheAnswersAndTreatsDamageAsNoCache()
    {
        CallHistoryCacheService cache(*boxes_);
        QCOMPARE(cache.getHistory(), std::nullopt);  // closed: none, and writes do nothing
        cache.saveHistory({QJsonObject{{"id", "x"}}});
        cache.init();
        // The item saved before init() was dropped, not held back until the box opened.
        QCOMPARE(cache.getHistory(), std::nullopt);
        const QList<QJsonObject> items{QJsonObject{{"id", "c1"}, {"isMissed", true}, {"extra", QJsonArray{1, 2}}}};
        cache.saveHistory(items);
        cache.savePersonalRoom(QJsonObject{{"code", "abc"}, {"link", "https://l"}, {"more", 1}});
        QCOMPARE(cache.getHistory(), items);
        QCOMPARE(cache.getPersonalRoom()->value("more").toInt(), 1);

        Box& box = boxes_->openedBox(QString::fromLatin1(CallHistoryCacheService::kBoxName));
        // One element that is not an object discards the whole list; the good {"id":1} is not
        // returned alone. The room fails in a similar way, as an array stands where an object is
        // needed.
        box.putText(QStringLiteral("history"), QStringLiteral("[{\"id\":1},\"loose\"]"));
        box.putText(QStringLiteral("personal_room"), QStringLiteral("[]"));
        QCOMPARE(cache.getHistory(), std::nullopt);
        QCOMPARE(cache.getPersonalRoom(), std::nullopt);
        box.put(QStringLiteral("history"), QJsonValue(5));
        QCOMPARE(cache.getHistory(), std::nullopt);
    }

    void damagedCacheBoxIsReopenedEmpty()
    {
        damage(boxes_->pathOf(QString::fromLatin1(CallHistoryCacheService::kBoxName)));
        CallHistoryCacheService cache(*boxes_);
        cache.init();
        QCOMPARE(cache.getHistory(), std::nullopt);
        cache.saveHistory({});
        // A saved empty list comes back as an empty list, distinct from nullopt, which means that
        // nothing usable is cached.
        QCOMPARE(cache.getHistory(), QList<QJsonObject>{});
    }

    void anotherAccountsSignInClearsBothStoresTheSameAccountsDoesNot()
    {
        HiveMeshCallHistoryRepository mesh(*boxes_);
        mesh.init();
        CallHistoryCacheService cache(*boxes_);
        cache.init();
        CallHistoryOwner owner(*boxes_, cache, mesh);
        owner.claimFor(QStringLiteral("alice"));
        mesh.add(entry(1, 0));
        cache.saveHistory({QJsonObject{{"id", "alice-call"}}});

        // claimFor() returns true when it cleared the stores for a new account and false when the
        // account already owned them.
        QVERIFY(!owner.claimFor(QStringLiteral("alice")));
        QCOMPARE(mesh.getAll().size(), 1);
        QVERIFY(cache.getHistory().has_value());

        std::unique_ptr<MeshCallHistoryWatch> watch = mesh.watch();
        QSignalSpy lists(watch.get(), &MeshCallHistoryWatch::listed);
        QVERIFY(owner.claimFor(QStringLiteral("bob")));
        QVERIFY(mesh.getAll().isEmpty());
        QCOMPARE(cache.getHistory(), std::nullopt);
        // Clearing is announced to open watches too, so a listener does not keep showing alice's
        // calls. Only the last list is checked, since the remembered one comes before it.
        QVERIFY(lists.last().at(0).value<QList<MeshCallHistoryEntry>>().isEmpty());

        // The owner survives a restart.
        cache.saveHistory({QJsonObject{{"id", "bob-call"}}});
        CallHistoryOwner again(*boxes_, cache, mesh);
        // This owner object has not seen the earlier claim, so false means that "bob" was read
        // back from storage.
        QVERIFY(!again.claimFor(QStringLiteral("bob")));
        QVERIFY(cache.getHistory().has_value());
    }

private:
    // Declared before `boxes_` so that it is destroyed after it, the same order cleanup() follows.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<BoxStore> boxes_;
};

// Gives the tests a QCoreApplication, whose event loop the queued watch delivery needs, without
// requiring a display.
QTEST_GUILESS_MAIN(CallHistoryStoresTest)
#include "call_history_stores_test.moc"
