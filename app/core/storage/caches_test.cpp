/*
 * Exercises the caches, the sync cursor, the saved conversation id and the outbox against box
 * files and a clock the tests move by hand. init() builds a new fixture for each test and opens
 * the four cache boxes without a key; boxes of other classes are left to the tests. Several tests
 * write or inspect a box directly, past the class under test, to set up unusual content or to tell
 * dropped data from hidden data.
 */
#include "app/core/services/simple_list_cache.h"
#include "app/core/storage/account_data.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/storage/sync_cursor_storage.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/log_capture.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/utils/clock.h"

#include <QFile>
#include <QTest>

using namespace zorva;

class CachesTest : public QObject {
    Q_OBJECT

private:
    // Unlike fx_, the clock is not rebuilt between tests, so a test that moves it has to set it
    // back to this same instant at its end.
    FakeClock clock_{Instant::fromUtc(2026, 3, 1, 10)};
    std::unique_ptr<testing::StorageFixture> fx_;

    // WriteOnly truncates, so the file ends up as 2048 '#' bytes with nothing of the old box left.
    // The store must not hold the box open meanwhile. A failed QVERIFY returns from this helper,
    // not from the calling test.
    void damage(const char* box)
    {
        QFile f(fx_->boxes.pathOf(box));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, '#'));
    }

private slots:
    void init()
    {
        fx_ = std::make_unique<testing::StorageFixture>();
        QCoro::waitFor(CacheService(fx_->boxes, clock_).init());
    }

    // The rows sit on each limit and one millisecond past it. From 300001 to 600000 the two
    // answers differ, which shows that each box is held to its own limit; the last row puts the
    // clock back one hour.
    void ageLimits_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("kyc");
        QTest::addColumn<bool>("sumsub");
        QTest::newRow("fresh") << qint64(0) << true << true;
        QTest::newRow("kyc limit") << qint64(300000) << true << true;
        QTest::newRow("kyc limit passed") << qint64(300001) << false << true;
        QTest::newRow("vendor limit") << qint64(600000) << false << true;
        QTest::newRow("vendor limit passed") << qint64(600001) << false << false;
        QTest::newRow("clock set back") << qint64(-3600000) << true << true;
    }
    void ageLimits()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, kyc);
        QFETCH(bool, sumsub);
        CacheService cache(fx_->boxes, clock_);
        const QJsonObject status{{"status", "APPROVED"}};
        QCoro::waitFor(cache.saveKycStatus(status));
        QCoro::waitFor(cache.saveSumsubData(status));
        QCoro::waitFor(cache.saveProfile({{"id", "u1"}}));
        QCoro::waitFor(cache.saveTenants(QJsonArray{QJsonObject{{"id", "t1"}}}));
        // The saves above carry the time before the move, so the age the getters compute is
        // exactly ageMs. The profile and tenant checks below hold in every row because those
        // getters do not read the timestamp.
        clock_.setNow(clock_.now().addMilliseconds(ageMs));
        QCOMPARE(cache.getKycStatus().has_value(), kyc);
        QCOMPARE(cache.getSumsubData().has_value(), sumsub);
        QCOMPARE(cache.getProfile(), std::optional(QJsonObject{{"id", "u1"}}));
        QCOMPARE(cache.getTenants()->size(), 1);
        clock_.setNow(Instant::fromUtc(2026, 3, 1, 10));
    }

    void profileIsServedAtAnyAge()
    {
        CacheService cache(fx_->boxes, clock_);
        QCoro::waitFor(cache.saveProfile({{"id", "u1"}}));
        clock_.setNow(clock_.now().addSeconds(366 * 24 * 3600));
        QVERIFY(cache.getProfile().has_value());
        clock_.setNow(Instant::fromUtc(2026, 3, 1, 10));
    }

    void missingDataOrTimestampIsNone()
    {
        CacheService cache(fx_->boxes, clock_);
        QVERIFY(!cache.getProfile() && !cache.getTenants() && !cache.getKycStatus() && !cache.getSumsubData());
        // Writes past save(), so the box has a value but no timestamp; young() gives none because
        // it cannot tell the age.
        fx_->boxes.openedBox("kyc_cache").put("data", QJsonObject{{"status", "x"}});
        QVERIFY(!cache.getKycStatus());
    }

    void timestampIsMillisecondsSinceEpoch()
    {
        CacheService cache(fx_->boxes, clock_);
        QCoro::waitFor(cache.saveKycStatus({}));
        QCOMPARE(fx_->boxes.openedBox("kyc_cache").get("timestamp")->toInteger(),
                 clock_.now().millisecondsSinceEpoch());
    }

    // The damage is done to the tenant box alone, so the missing profile shows that one bad box
    // costs the others. The older cache object works on after another instance reopened the boxes,
    // since it looks them up by name on each call.
    void aDamagedCacheBoxEmptiesAllFour()
    {
        CacheService cache(fx_->boxes, clock_);
        QCoro::waitFor(cache.saveProfile({{"id", "u1"}}));
        fx_->boxes.closeAll();
        damage("tenant_cache");
        QCoro::waitFor(CacheService(fx_->boxes, clock_).init());
        QVERIFY(!cache.getProfile());
        QCoro::waitFor(cache.saveTenants({}));
        QVERIFY(cache.getTenants().has_value());
    }

    void personalCachesHoldNothingInTheClear()
    {
        const QByteArray key(32, 'k');
        CacheService cache(fx_->boxes, clock_, key);
        // The boxes were opened without a key before this test, so this init() has to close the
        // personal ones and open them again sealed.
        QCoro::waitFor(cache.init());
        const QJsonObject secret{{"number", "4510 987654"}, {"dob", "1990-04-12"}, {"street", "Tverskaya"}};
        QCoro::waitFor(cache.saveProfile(secret));
        QCoro::waitFor(cache.saveKycStatus(secret));
        QCoro::waitFor(cache.saveSumsubData(secret));
        QCOMPARE(cache.getSumsubData(), std::optional(secret));
        fx_->boxes.closeAll();
        for (const char* box : {"profile_cache", "kyc_cache", "sumsub_cache"}) {
            QByteArray bytes;
            // Content may also sit in a side file with this suffix, so it is searched too; a side
            // file that does not exist fails to open and is skipped.
            for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
                QFile file(fx_->boxes.pathOf(box) + suffix);
                if (file.open(QIODevice::ReadOnly))
                    bytes += file.readAll();
            }
            // Without this check, a wrong path would give no bytes and the search below would pass
            // for nothing.
            QVERIFY2(!bytes.isEmpty(), box);
            for (const char* plain : {"4510 987654", "1990-04-12", "Tverskaya"})
                QVERIFY2(!bytes.contains(plain), box);
        }
        // The same key reads them back after a restart.
        CacheService again(fx_->boxes, clock_, key);
        QCoro::waitFor(again.init());
        QCOMPARE(again.getProfile(), std::optional(secret));
    }

    void aPlainBoxOfAnEarlierVersionIsDropped()
    {
        CacheService plain(fx_->boxes, clock_);
        QCoro::waitFor(plain.saveKycStatus({{"status", "VERIFIED"}}));
        QCoro::waitFor(plain.saveTenants(QJsonArray{QJsonObject{{"id", "t1"}}}));
        fx_->boxes.closeAll();
        CacheService sealed(fx_->boxes, clock_, QByteArray(32, 'k'));
        // The tenant list surviving below means that openAll() dropped boxes one by one after
        // their count did not match; had the BoxError path in init() run, the four boxes would
        // have gone together.
        QCoro::waitFor(sealed.init());
        QVERIFY(!sealed.getKycStatus());
        QCOMPARE(fx_->boxes.openedBox("kyc_cache").length(), 0);
        // The organisation list holds no personal data and stays as it was.
        QCOMPARE(sealed.getTenants()->size(), 1);
        QCoro::waitFor(sealed.saveKycStatus({{"status", "PENDING"}}));
        QCOMPARE(sealed.getKycStatus()->value("status").toString(), QStringLiteral("PENDING"));
    }

    void clearAllEmptiesTheCaches()
    {
        CacheService cache(fx_->boxes, clock_);
        QCoro::waitFor(cache.saveProfile({{"id", "u1"}}));
        QCoro::waitFor(cache.saveKycStatus({}));
        QCoro::waitFor(cache.clearAll());
        QVERIFY(!cache.getProfile() && !cache.getKycStatus());
        for (const char* box : {"profile_cache", "kyc_cache", "tenant_cache", "sumsub_cache"})
            QCOMPARE(fx_->boxes.openedBox(box).length(), 0);
    }

    // The last return to alice, after bob, matters most: a cursor that was merely filtered by
    // owner would show up again.
    void cursorAndSavedIdBelongToTheirAccount()
    {
        fx_->boxes.openBox("messenger_sync", BoxOptions{BoxValues::Text, {}, false});
        fx_->boxes.openBox("saved_conv_id", BoxOptions{BoxValues::Text, {}, false});
        SyncCursorStorage cursor(fx_->boxes, *fx_->owner);
        SavedConversationIdCache saved(fx_->boxes, *fx_->owner);
        fx_->signIn("alice");
        QVERIFY(!QCoro::waitFor(cursor.read()));
        QCoro::waitFor(cursor.write("c-1"));
        QCoro::waitFor(saved.write("conv-a"));
        QCOMPARE(QCoro::waitFor(cursor.read()), std::optional<QString>("c-1"));
        QCOMPARE(QCoro::waitFor(saved.read()), std::optional<QString>("conv-a"));

        // Signing out and back in as the same account keeps them; signed out, they read as none.
        fx_->signOut();
        QVERIFY(!QCoro::waitFor(cursor.read()));
        QVERIFY(!QCoro::waitFor(saved.read()));
        fx_->signIn("alice");
        QCOMPARE(QCoro::waitFor(saved.read()), std::optional<QString>("conv-a"));
        QCOMPARE(QCoro::waitFor(cursor.read()), std::optional<QString>("c-1"));

        fx_->signIn("bob");
        QVERIFY(!QCoro::waitFor(cursor.read()));
        QVERIFY(!QCoro::waitFor(saved.read()));
        fx_->signIn("alice");
        QVERIFY(!QCoro::waitFor(cursor.read()));  // dropped, not hidden
    }

    void signingInAsAnotherAccountDropsThePreviousData()
    {
        Box& sync = fx_->boxes.openBox("messenger_sync", BoxOptions{BoxValues::Text, {}, false});
        Box& saved = fx_->boxes.openBox("saved_conv_id", BoxOptions{BoxValues::Text, {}, false});
        Box& outbox = fx_->boxes.openBox("outbox_v1", BoxOptions{BoxValues::Text, {}, false});
        fx_->signIn("alice");
        QCoro::waitFor(SyncCursorStorage(fx_->boxes, *fx_->owner).write("c-1"));
        QCoro::waitFor(SavedConversationIdCache(fx_->boxes, *fx_->owner).write("conv-a"));
        OutboxOp op;
        op.opId = "op-a";
        op.feature = "notes";
        op.entityId = "n";
        op.createdAt = clock_.now();
        OutboxQueue queue(fx_->boxes, *fx_->owner, clock_);
        // op has no ownerId, so enqueue() fills in the signed-in account, and the record is
        // alice's when bob signs in below.
        QCoro::waitFor(queue.enqueue(op));
        SyncCursorStorage cursor(fx_->boxes, *fx_->owner);
        SavedConversationIdCache savedId(fx_->boxes, *fx_->owner);

        QCoro::waitFor(dropDataOfOtherAccounts(*fx_->owner, queue, cursor, savedId));  // same account: nothing goes
        QCOMPARE(outbox.length(), 1);
        QVERIFY(sync.containsKey("cursor"));

        fx_->signIn("bob");
        QCoro::waitFor(dropDataOfOtherAccounts(*fx_->owner, queue, cursor, savedId));
        QCOMPARE(outbox.length(), 0);
        QVERIFY(!sync.containsKey("cursor"));
        QVERIFY(!saved.containsKey("id"));
    }

    // The text is put straight into the box with no account beside it, and the account that signs
    // in afterwards still reads it.
    void valuesOfEarlierVersionsStillRead()
    {
        fx_->boxes.openBox("messenger_sync", BoxOptions{BoxValues::Text, {}, false}).putText("cursor", "old");
        fx_->signIn("alice");
        QCOMPARE(QCoro::waitFor(SyncCursorStorage(fx_->boxes, *fx_->owner).read()), std::optional<QString>("old"));
    }

    void savedIdLogsAndSwallowsFailures()
    {
        testing::LogCapture log;
        SavedConversationIdCache saved(fx_->boxes, *fx_->owner);  // its box is not open
        QCoro::waitFor(saved.write("x"));
        QVERIFY(!QCoro::waitFor(saved.read()));
        // One line comes from the write and one from the read, so log has to exist before both
        // calls.
        QCOMPARE(log.matching("zorva.storage [storage]").size(), 2);
    }

    // init() of this class does not open notes_cache, so the file is damaged before
    // SimpleListCache first opens it. The box must come out open and empty, with no error reaching
    // the test.
    void listCacheRebuildsADamagedBox()
    {
        BoxStore& store = fx_->boxes;
        store.useApplicationSupportDirectory();
        damage("notes_cache");
        SimpleListCache notes(fx_->boxes, "notes_cache");
        QCoro::waitFor(notes.init());
        QVERIFY(store.isBoxOpen("notes_cache"));
        QCOMPARE(store.openedBox("notes_cache").length(), 0);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(CachesTest)
#include "caches_test.moc"
