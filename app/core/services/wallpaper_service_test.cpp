/*
 * Drives the wallpaper service over a secure store in memory, with a stub in place of the picture
 * decoder and a clock that moves only when a test advances it. A restart is played by a second
 * service over the same store. The tests compare three views of one choice: the service's current
 * id, the raw stored entry, and the paths the decoder was asked for.
 */
#include "app/core/services/wallpaper_service.h"

#include "app/core/testing/fake_clock.h"
#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/theme/chat_wallpaper_pictures.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <stdexcept>

using namespace zorva;
using namespace std::chrono_literals;

namespace {

// The secure store in memory (with switches to make reads or writes fail) and the service over it.
struct MemoryStore {
    // Declared before `secure`, which is built over it: members are constructed in this order and
    // destroyed in reverse.
    testing::InMemorySecureStorage memory;
    SecureStorageService secure{memory};

    // Looks at the raw entry, past the service, so a test sees what was really stored. A missing
    // entry gives none, an empty one an empty text.
    std::optional<QString> value() const
    {
        const auto it = memory.entries.constFind(QStringLiteral("app_wallpaper"));
        return it == memory.entries.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    // Plants an entry straight in the map, as an earlier run would have left it.
    void set(const QString& id) { memory.entries.insert(QStringLiteral("app_wallpaper"), id); }
};

QImage tinyImage()
{
    // The 3 by 3 size serves as a mark: tests compare it to tell this image from a decoded asset.
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

// Pictures whose decoder records what it was asked (on the worker thread) and answers a tiny image.
struct RecordingPictures {
    // Guards `asked`, which the worker thread appends to and the test thread reads. Both stand
    // before `pictures`, so they still exist while its destructor runs.
    QMutex mutex;
    QStringList asked;
    ChatWallpaperPictures pictures{[this](const QString& path) {
        QMutexLocker lock(&mutex);
        asked << path;
        return tinyImage();
    }};
    QStringList paths()
    {
        // The returned copy is made before the lock is released.
        QMutexLocker lock(&mutex);
        return asked;
    }
};

}  // namespace

// Each private slot is a test case that Qt Test runs by itself; the slot ending in _data supplies
// the rows for the one of the same name.
class WallpaperServiceTest : public QObject {
    Q_OBJECT
private slots:
    void setShowsAtOnceStoresEveryTimeNotifiesOnChange();
    void setNoneRemovesTheEntryAndRestoresAsNone();
    void storeFailures();
    void restoresPatternAndEmptyIdsWithoutPictureLoad();
    void restoresPictureIntoTheCache();
    void stalledPictureLoadDoesNotHoldStartUp();
    void storedIdsOutsideTheKnownSetShowNothing_data();
    void storedIdsOutsideTheKnownSetShowNothing();
    void idHelpers();
    void processServiceKeepsTheChoiceInTheSecureStore();
};

void WallpaperServiceTest::setShowsAtOnceStoresEveryTimeNotifiesOnChange()
{
    auto store = std::make_shared<MemoryStore>();
    RecordingPictures pictures;
    FakeClock clock;
    WallpaperService service(store->secure, pictures.pictures, clock);
    QSignalSpy changed(&service, &WallpaperService::currentChanged);
    // The coroutine runs at once up to its first suspension, so the id must be current before
    // anything has waited for the store.
    QCoro::Task<> pending = service.set(QStringLiteral("pat_ocean"));
    QCOMPARE(service.current(), std::optional<QString>(QStringLiteral("pat_ocean")));
    QCoro::waitFor(std::move(pending));
    QCoro::waitFor(service.set(QStringLiteral("pat_ocean")));
    // Two calls with the same id give two writes but one signal: setCurrent() skips an equal id,
    // the store call does not.
    QCOMPARE(store->memory.writes, 2);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store->value(), std::optional<QString>(QStringLiteral("pat_ocean")));
}

void WallpaperServiceTest::setNoneRemovesTheEntryAndRestoresAsNone()
{
    auto store = std::make_shared<MemoryStore>();
    // The entry exists beforehand, so its absence after set(none) proves a removal and not just a
    // skipped write.
    store->set(QStringLiteral("bg_3"));
    RecordingPictures pictures;
    FakeClock clock;
    WallpaperService service(store->secure, pictures.pictures, clock);
    QCoro::waitFor(service.set(std::nullopt));
    QVERIFY(!store->value().has_value());

    // A new service knows nothing of the first one's memory, so what it reports comes from the
    // store alone.
    WallpaperService restarted(store->secure, pictures.pictures, clock);
    QCoro::waitFor(restarted.loadFromStorage());
    QVERIFY(!restarted.current().has_value());
}

void WallpaperServiceTest::storeFailures()
{
    auto store = std::make_shared<MemoryStore>();
    store->memory.failWrites = true;
    RecordingPictures pictures;
    FakeClock clock;
    WallpaperService service(store->secure, pictures.pictures, clock);
    // The failed write is swallowed inside set(), so this wait ends normally and the id stays
    // current.
    QCoro::waitFor(service.set(QStringLiteral("pat_rose")));
    QCOMPARE(service.current(), std::optional<QString>(QStringLiteral("pat_rose")));

    // A failed read resets the choice to none, even though "pat_rose" was current until now.
    store->memory.failReads = true;
    QCoro::waitFor(service.loadFromStorage());
    QVERIFY(!service.current().has_value());
}

void WallpaperServiceTest::restoresPatternAndEmptyIdsWithoutPictureLoad()
{
    auto store = std::make_shared<MemoryStore>();
    RecordingPictures pictures;
    FakeClock clock;
    WallpaperService service(store->secure, pictures.pictures, clock);
    store->set(QStringLiteral("pat_mint"));
    QCoro::waitFor(service.loadFromStorage());
    QCOMPARE(service.current(), std::optional<QString>(QStringLiteral("pat_mint")));
    // An empty stored text is restored as an id that is present but empty, not as none. It
    // resolves to no picture either, so the check below covers both loads.
    store->set(QString());
    QCoro::waitFor(service.loadFromStorage());
    QCOMPARE(service.current(), std::optional<QString>(QString()));
    QVERIFY(pictures.paths().isEmpty());
}

void WallpaperServiceTest::restoresPictureIntoTheCache()
{
    auto store = std::make_shared<MemoryStore>();
    store->set(QStringLiteral("bg_4"));
    RecordingPictures pictures;
    // Not advanced in this test, so the preload limit cannot pass and the wait ends through the
    // decode.
    FakeClock clock;
    WallpaperService service(store->secure, pictures.pictures, clock);
    QCoro::waitFor(service.loadFromStorage());
    // Comparing the whole list also shows that the decoder was asked exactly once.
    QCOMPARE(pictures.paths(), QStringList{QStringLiteral(":/assets/backgrounds/bg_4.jpg")});
    QVERIFY(pictures.pictures.isReady(QStringLiteral("bg_4")));
    QCOMPARE(pictures.pictures.picture(QStringLiteral("bg_4")).size(), QSize(3, 3));  // the decoder's, not the file
}

void WallpaperServiceTest::stalledPictureLoadDoesNotHoldStartUp()
{
    auto store = std::make_shared<MemoryStore>();
    store->set(QStringLiteral("bg_2"));
    // Starts at zero, so the decoder blocks in acquire() until the test releases it.
    QSemaphore decodeMayEnd;
    // Atomic because the worker thread counts while the test thread reads.
    std::atomic<int> decodes{0};
    ChatWallpaperPictures pictures([&](const QString&) {
        ++decodes;
        decodeMayEnd.acquire();
        return tinyImage();
    });
    FakeClock clock;
    WallpaperService service(store->secure, pictures, clock);
    // The clock steps below, 1999 ms and then 1 ms, fit only this limit.
    QCOMPARE(WallpaperService::kPicturePreloadLimit, 2000ms);
    QCoro::Task<> loading = service.loadFromStorage();
    // Waits until the restore has reached the picture; time advanced earlier could pass before the
    // limited wait has begun.
    QTRY_COMPARE(decodes.load(), 1);
    clock.advance(1999ms);
    // Lets the event loop run for 20 ms of real time, so a wait that ended too early would show up
    // in the next check.
    QTest::qWait(20);
    QVERIFY(!loading.isReady());
    // 1999 + 1 = 2000 ms: the limit is reached while the decoder is still blocked.
    clock.advance(1ms);
    QTRY_VERIFY(loading.isReady());
    QCOMPARE(service.current(), std::optional<QString>(QStringLiteral("bg_2")));
    // A decode that finishes late still fills the cache.
    QSignalSpy ready(&pictures, &ChatWallpaperPictures::pictureReady);
    QVERIFY(!pictures.isReady(QStringLiteral("bg_2")));
    // The spy already listens, so the signal of the finished decode cannot be missed.
    decodeMayEnd.release();
    QVERIFY(ready.wait());
    QCOMPARE(pictures.picture(QStringLiteral("bg_2")).size(), QSize(3, 3));
    // Still one: neither the timeout nor the late finish started a second decode.
    QCOMPARE(decodes.load(), 1);
}

void WallpaperServiceTest::storedIdsOutsideTheKnownSetShowNothing_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("path") << "../../etc/passwd";
    QTest::newRow("resource path") << ":/fonts/Inter-Regular";
    QTest::newRow("upper-case pattern prefix") << "PAT_ocean";
    // Has the prefix that isPatternId() accepts, yet must still resolve to nothing.
    QTest::newRow("unknown pattern") << "pat_volcano";
    // One past "bg_6", which idHelpers() expects to be a picture.
    QTest::newRow("unknown picture") << "bg_7";
}

void WallpaperServiceTest::storedIdsOutsideTheKnownSetShowNothing()
{
    QFETCH(QString, id);
    auto store = std::make_shared<MemoryStore>();
    store->set(id);
    RecordingPictures pictures;
    FakeClock clock;
    WallpaperService service(store->secure, pictures.pictures, clock);
    QCoro::waitFor(service.loadFromStorage());
    QCOMPARE(service.current(), std::optional<QString>(id));  // kept as stored
    QCOMPARE(WallpaperService::resolve(id).kind, WallpaperService::Choice::Kind::None);
    // Asks the pictures directly, past the service's own check of the kind: load() must refuse the
    // id by itself, without reaching the decoder.
    QVERIFY(!QCoro::waitFor(pictures.pictures.load(id)));
    QVERIFY(pictures.paths().isEmpty());
}

void WallpaperServiceTest::idHelpers()
{
    // The prefix alone decides here, and its case counts; whether such a pattern exists is left to
    // resolve().
    QVERIFY(WallpaperService::isPatternId(QStringLiteral("pat_anything")));
    QVERIFY(!WallpaperService::isPatternId(QStringLiteral("PAT_ocean")));
    QVERIFY(!WallpaperService::isPatternId(QStringLiteral("bg_1")));
    QCOMPARE(WallpaperService::assetFor(QStringLiteral("bg_1")), QStringLiteral("assets/backgrounds/bg_1.jpg"));
    QCOMPARE(WallpaperService::thumbFor(QStringLiteral("bg_1")), QStringLiteral("assets/backgrounds/bg_1_thumb.jpg"));
    const auto pattern = WallpaperService::resolve(QStringLiteral("pat_sunset"));
    QCOMPARE(pattern.kind, WallpaperService::Choice::Kind::Pattern);
    QCOMPARE(pattern.palette, paletteById(QStringLiteral("pat_sunset")));
    QCOMPARE(WallpaperService::resolve(QStringLiteral("bg_6")).kind, WallpaperService::Choice::Kind::Picture);
    QCOMPARE(WallpaperService::resolve(std::nullopt).kind, WallpaperService::Choice::Kind::None);
    // None and an empty id draw the same, though current() keeps them apart.
    QCOMPARE(WallpaperService::resolve(QString()).kind, WallpaperService::Choice::Kind::None);
}

void WallpaperServiceTest::processServiceKeepsTheChoiceInTheSecureStore()
{
    testing::StorageFixture fx;
    RecordingPictures pictures;
    FakeClock clock;
    WallpaperService service(*fx.secure, pictures.pictures, clock);
    QCoro::waitFor(service.set(QStringLiteral("bg_5")));
    // Reads through the store beneath the service, so the entry's name and its value are both
    // checked.
    QCOMPARE(QCoro::waitFor(fx.secureStore->read(QStringLiteral("app_wallpaper"))),
             std::optional<QString>(QStringLiteral("bg_5")));

    WallpaperService restarted(*fx.secure, pictures.pictures, clock);
    QCoro::waitFor(restarted.loadFromStorage());
    QCOMPARE(restarted.current(), std::optional<QString>(QStringLiteral("bg_5")));

    QCoro::waitFor(service.set(std::nullopt));
    QVERIFY(!QCoro::waitFor(fx.secureStore->read(QStringLiteral("app_wallpaper"))).has_value());
}

// The moc include after this is needed because the Q_OBJECT class is defined in a source file, not
// a header.
QTEST_MAIN(WallpaperServiceTest)
#include "wallpaper_service_test.moc"
