/*
 * Runs the complete dependency set-up on box files in a new data directory, then looks at the
 * boxes and services it leaves behind. The locator is shared by the process, so init() and
 * cleanup() both reset it around each test. A test that needs state from before the start writes
 * it through a BoxStore of its own, then calls start() and reads the result through boxes(), which
 * works only once the set-up has registered its store.
 */
#include "app/core/di/service_locator.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/services/simple_list_cache.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/storage/sync_cursor_storage.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/test_app_context.h"
#include "app/core/testing/wait.h"
#include "app/features/assistant/data/assistant_instructions_repository.h"
#include "app/features/assistant/data/wake_word_service.h"
#include "app/startup/composition_root.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

using namespace zorva;

// What the registry does with the stores and boxes: which boxes it opens, which fall back to an
// empty box and which stop the start, and the outbox recovery at its end.
class CompositionRootStorageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestAppContext> app_;

    // Gives true when the set-up completes; an error ends up in the outcome instead. The lambda
    // takes the context as a parameter and captures nothing, because captures live in the closure
    // and not in the coroutine's frame.
    testing::Outcome<bool> start()
    {
        return testing::run([](engine::AppContext& context) -> QCoro::Task<bool> {
            co_await setupDependencies(context);
            co_return true;
        }(app_->context()));
    }

    static BoxStore& boxes() { return sl().ref<BoxStore>(); }

    // Call it before start(). The extra store only supplies the path; opening the file with
    // WriteOnly truncates it, so just the 2048 '#' bytes remain. A failed check here returns from
    // this helper alone, and the calling test runs on.
    static void damage(const char* box)
    {
        BoxStore store;
        store.useApplicationSupportDirectory();
        QFile f(store.pathOf(box));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, '#'));
    }

private slots:
    void init()
    {
        // Comes before app_ is replaced, because the registered services need their context to
        // outlive them. A SecureStorage left registered would also make setupStorage return at
        // once, and the test would run on the previous test's stores.
        sl().reset();
        testing::freshAppDataDirectory();
        app_ = std::make_unique<testing::TestAppContext>();
    }

    void cleanup() { sl().reset(); }

    void opensTheBoxesAndRegistersTheStores()
    {
        // A replay interrupted by the end of the previous run.
        BoxStore earlierRun;
        earlierRun.useApplicationSupportDirectory();
        Box& outbox = earlierRun.openBox("outbox_v1", BoxOptions{BoxValues::Text, {}, false});
        OutboxOp op;
        op.opId = "op-1";
        op.feature = "notes";
        op.entityId = "n1";
        op.attempts = 2;
        // Inflight marks the operation as one whose replay had begun and not ended; the attempt
        // check at the end of this test depends on it.
        op.status = OutboxOpStatus::Inflight;
        op.createdAt = Instant::fromUtc(2026, 1, 1);
        outbox.putText(op.opId, QString::fromUtf8(op.toStoredText()));
        // The earlier run lets go of its boxes before the start opens the same ones through
        // another store.
        earlierRun.closeAll();

        const auto outcome = start();
        QVERIFY(outcome.value);

        for (const char* box :
             {"profile_cache", "kyc_cache", "tenant_cache", "sumsub_cache", "messenger_sync", "outbox_v1",
              "notes_local", "notes_tombstones", "calendar_events_local", "contacts_local", "assistant_draft",
              "assistant_instructions", "wake_word_settings", "saved_conv_id", "notes_cache", "calendar_cache"})
            QVERIFY2(boxes().isBoxOpen(box), box);
        // The caches of personal data are sealed; the organisation list is not personal.
        for (const char* box : {"profile_cache", "kyc_cache", "sumsub_cache"})
            QVERIFY2(boxes().openedBox(box).isEncrypted(), box);
        QVERIFY(!boxes().openedBox("tenant_cache").isEncrypted());
        QVERIFY(sl().isRegistered<WakeWordService>());
        QVERIFY(sl().isRegistered<AssistantInstructionsRepository>());
        QVERIFY(sl().isRegistered<CacheService>());
        // Equal results from two lookups show that the callers share one instance.
        QCOMPARE(sl().get<SyncCursorStorage>(), sl().get<SyncCursorStorage>());
        QCOMPARE(sl().get<SavedConversationIdCache>(), sl().get<SavedConversationIdCache>());
        // The list caches are registered under instance names, so a lookup without a name finds
        // none.
        QVERIFY_THROWS_EXCEPTION(NotRegisteredError, sl().get<SimpleListCache>());
        QCOMPARE(sl().ref<SimpleListCache>("notes").boxName(), QString("notes_cache"));
        QCOMPARE(sl().ref<SimpleListCache>("calendar").boxName(), QString("calendar_cache"));
        QVERIFY(sl().isRegistered<OutboxReplayService>());

        // The replay that ended with the process counts as an attempt (no handler: it is then given up).
        QTRY_VERIFY(!sl().ref<OutboxReplayService>().isDraining());
        // The operation is still in its box after being given up. It was stored with 2 attempts
        // and the interrupted replay adds one, which makes 3; the missing handler shows in
        // lastError.
        const OutboxOp after = OutboxOp::fromStoredText(boxes().openedBox("outbox_v1").getText("op-1")->toUtf8());
        QCOMPARE(after.attempts, 3);
        QCOMPARE(after.lastError, std::optional<QString>("no handler for notes"));
    }

    void aDamagedCacheBoxDoesNotStopTheStart()
    {
        damage("tenant_cache");
        damage("calendar_cache");
        QVERIFY(start().value);
        // Both boxes are open but hold no entries, so nothing of the damaged bytes was taken for
        // data.
        QCOMPARE(boxes().openedBox("tenant_cache").length(), 0);
        QCOMPARE(boxes().openedBox("calendar_cache").length(), 0);
    }

    // Each row runs the test once with its own init() and cleanup(), so the file damaged for one
    // row is not there for the next.
    void aDamagedKeptBoxStopsTheStart_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("outbox") << "outbox_v1";
        QTest::newRow("wake-phrase settings") << "wake_word_settings";
    }

    void aDamagedKeptBoxStopsTheStart()
    {
        QFETCH(QString, box);
        damage(qPrintable(box));
        const auto outcome = start();
        // Together the three checks tell a start that ended with an error from one that succeeded
        // or did not finish.
        QVERIFY(outcome.done);
        QVERIFY(!outcome.value);
        QVERIFY(outcome.error);
        // The store can still be looked up after the failure: setupStorage registers it before
        // setupDependencies gets to its openBox calls, and a failed start keeps the registrations
        // made so far.
        QVERIFY(QFile::exists(boxes().pathOf(box)));  // left for inspection, not wiped
    }
};

// Runs under a QCoreApplication, so nothing reached from these tests may create a widget.
QTEST_GUILESS_MAIN(CompositionRootStorageTest)
#include "composition_root_storage_test.moc"
