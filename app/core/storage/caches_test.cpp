#include "app/core/services/simple_list_cache.h"
#include "app/core/storage/account_data.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/storage/storage_test_support.h"
#include "app/core/storage/sync_cursor_storage.h"
#include "app/core/utils/clock.h"

#include <QFile>
#include <QTest>

using namespace zorva;

class CachesTest : public QObject {
    Q_OBJECT

private:
    engine::FakeSecureStoragePlugin credentials_;
    FakeClock clock_{Instant::fromUtc(2026, 3, 1, 10)};

    void damage(const char* box)
    {
        QFile f(BoxStore::instance().pathOf(box));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, '#'));
    }

private slots:
    void init()
    {
        testing::freshStorage(credentials_);
        QCoro::waitFor(CacheService::init());
    }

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
        CacheService cache(clock_);
        const QJsonObject status{{"status", "APPROVED"}};
        QCoro::waitFor(cache.saveKycStatus(status));
        QCoro::waitFor(cache.saveSumsubData(status));
        QCoro::waitFor(cache.saveProfile({{"id", "u1"}}));
        QCoro::waitFor(cache.saveTenants(QJsonArray{QJsonObject{{"id", "t1"}}}));
        clock_.setNow(clock_.now().addMilliseconds(ageMs));
        QCOMPARE(cache.getKycStatus().has_value(), kyc);
        QCOMPARE(cache.getSumsubData().has_value(), sumsub);
        QCOMPARE(cache.getProfile(), std::optional(QJsonObject{{"id", "u1"}}));
        QCOMPARE(cache.getTenants()->size(), 1);
        clock_.setNow(Instant::fromUtc(2026, 3, 1, 10));
    }

    void profileIsServedAtAnyAge()
    {
        CacheService cache(clock_);
        QCoro::waitFor(cache.saveProfile({{"id", "u1"}}));
        clock_.setNow(clock_.now().addSeconds(366 * 24 * 3600));
        QVERIFY(cache.getProfile().has_value());
        clock_.setNow(Instant::fromUtc(2026, 3, 1, 10));
    }

    void missingDataOrTimestampIsNone()
    {
        CacheService cache(clock_);
        QVERIFY(!cache.getProfile() && !cache.getTenants() && !cache.getKycStatus() && !cache.getSumsubData());
        BoxStore::instance().openedBox("kyc_cache").put("data", QJsonObject{{"status", "x"}});
        QVERIFY(!cache.getKycStatus());
    }

    void timestampIsMillisecondsSinceEpoch()
    {
        CacheService cache(clock_);
        QCoro::waitFor(cache.saveKycStatus({}));
        QCOMPARE(BoxStore::instance().openedBox("kyc_cache").get("timestamp")->toInteger(),
                 clock_.now().millisecondsSinceEpoch());
    }

    void aDamagedCacheBoxEmptiesAllFour()
    {
        CacheService cache(clock_);
        QCoro::waitFor(cache.saveProfile({{"id", "u1"}}));
        BoxStore::instance().closeAll();
        damage("tenant_cache");
        QCoro::waitFor(CacheService::init());
        QVERIFY(!cache.getProfile());
        QCoro::waitFor(cache.saveTenants({}));
        QVERIFY(cache.getTenants().has_value());
    }

    void clearAllEmptiesTheCaches()
    {
        CacheService cache(clock_);
        QCoro::waitFor(cache.saveProfile({{"id", "u1"}}));
        QCoro::waitFor(cache.saveKycStatus({}));
        QCoro::waitFor(cache.clearAll());
        QVERIFY(!cache.getProfile() && !cache.getKycStatus());
        for (const char* box : {"profile_cache", "kyc_cache", "tenant_cache", "sumsub_cache"})
            QCOMPARE(BoxStore::instance().openedBox(box).length(), 0);
    }

    void cursorAndSavedIdBelongToTheirAccount()
    {
        BoxStore::instance().openBox("messenger_sync", BoxOptions{BoxValues::Text, {}, false});
        BoxStore::instance().openBox("saved_conv_id", BoxOptions{BoxValues::Text, {}, false});
        SyncCursorStorage cursor;
        SavedConversationIdCache saved;
        testing::signIn("alice");
        QVERIFY(!QCoro::waitFor(cursor.read()));
        QCoro::waitFor(cursor.write("c-1"));
        QCoro::waitFor(saved.write("conv-a"));
        QCOMPARE(QCoro::waitFor(cursor.read()), std::optional<QString>("c-1"));
        QCOMPARE(QCoro::waitFor(saved.read()), std::optional<QString>("conv-a"));

        // Signing out and back in as the same account keeps them; signed out, they read as none.
        testing::signOut();
        QVERIFY(!QCoro::waitFor(cursor.read()));
        QVERIFY(!QCoro::waitFor(saved.read()));
        testing::signIn("alice");
        QCOMPARE(QCoro::waitFor(saved.read()), std::optional<QString>("conv-a"));
        QCOMPARE(QCoro::waitFor(cursor.read()), std::optional<QString>("c-1"));

        testing::signIn("bob");
        QVERIFY(!QCoro::waitFor(cursor.read()));
        QVERIFY(!QCoro::waitFor(saved.read()));
        testing::signIn("alice");
        QVERIFY(!QCoro::waitFor(cursor.read()));  // dropped, not hidden
    }

    void signingInAsAnotherAccountDropsThePreviousData()
    {
        Box& sync = BoxStore::instance().openBox("messenger_sync", BoxOptions{BoxValues::Text, {}, false});
        Box& saved = BoxStore::instance().openBox("saved_conv_id", BoxOptions{BoxValues::Text, {}, false});
        Box& outbox = BoxStore::instance().openBox("outbox_v1", BoxOptions{BoxValues::Text, {}, false});
        testing::signIn("alice");
        QCoro::waitFor(SyncCursorStorage().write("c-1"));
        QCoro::waitFor(SavedConversationIdCache().write("conv-a"));
        OutboxOp op;
        op.opId = "op-a";
        op.feature = "notes";
        op.entityId = "n";
        op.createdAt = clock_.now();
        QCoro::waitFor(OutboxQueue(clock_).enqueue(op));

        QCoro::waitFor(dropDataOfOtherAccounts());  // same account: nothing goes
        QCOMPARE(outbox.length(), 1);
        QVERIFY(sync.containsKey("cursor"));

        testing::signIn("bob");
        QCoro::waitFor(dropDataOfOtherAccounts());
        QCOMPARE(outbox.length(), 0);
        QVERIFY(!sync.containsKey("cursor"));
        QVERIFY(!saved.containsKey("id"));
    }

    void valuesOfEarlierVersionsStillRead()
    {
        BoxStore::instance().openBox("messenger_sync", BoxOptions{BoxValues::Text, {}, false}).putText("cursor", "old");
        testing::signIn("alice");
        QCOMPARE(QCoro::waitFor(SyncCursorStorage().read()), std::optional<QString>("old"));
    }

    void savedIdSwallowsFailures()
    {
        SavedConversationIdCache saved;  // its box is not open
        QCoro::waitFor(saved.write("x"));
        QVERIFY(!QCoro::waitFor(saved.read()));
    }

    void listCacheRebuildsADamagedBox()
    {
        BoxStore& store = BoxStore::instance();
        store.useApplicationSupportDirectory();
        damage("notes_cache");
        SimpleListCache notes("notes_cache");
        QCoro::waitFor(notes.init());
        QVERIFY(store.isBoxOpen("notes_cache"));
        QCOMPARE(store.openedBox("notes_cache").length(), 0);
    }
};

QTEST_GUILESS_MAIN(CachesTest)
#include "caches_test.moc"
