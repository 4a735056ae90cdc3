#include "app/core/services/wallpaper_service.h"

#include "app/core/testing/in_memory_secure_storage.h"
#include "app/core/testing/storage_fixture.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QPainter>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace zorva;

namespace {

// The secure store in memory (with switches to make reads or writes fail) and the service over it.
struct MemoryStore {
    testing::InMemorySecureStorage memory;
    SecureStorageService secure{memory};

    std::optional<QString> value() const
    {
        const auto it = memory.entries.constFind(QStringLiteral("app_wallpaper"));
        return it == memory.entries.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    void set(const QString& id) { memory.entries.insert(QStringLiteral("app_wallpaper"), id); }
};

QImage tinyImage()
{
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

}  // namespace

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
    void shippedPicturesAreInResources();
    void paintsPatternPictureOrFallback();
    void processServiceKeepsTheChoiceInTheSecureStore();
};

void WallpaperServiceTest::setShowsAtOnceStoresEveryTimeNotifiesOnChange()
{
    auto store = std::make_shared<MemoryStore>();
    WallpaperService service(store->secure);
    QSignalSpy changed(&service, &WallpaperService::currentChanged);
    QCoro::Task<> pending = service.set(QStringLiteral("pat_ocean"));
    QCOMPARE(service.current(), std::optional<QString>(QStringLiteral("pat_ocean")));
    QCoro::waitFor(std::move(pending));
    QCoro::waitFor(service.set(QStringLiteral("pat_ocean")));
    QCOMPARE(store->memory.writes, 2);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store->value(), std::optional<QString>(QStringLiteral("pat_ocean")));
}

void WallpaperServiceTest::setNoneRemovesTheEntryAndRestoresAsNone()
{
    auto store = std::make_shared<MemoryStore>();
    store->set(QStringLiteral("bg_3"));
    WallpaperService service(store->secure);
    QCoro::waitFor(service.set(std::nullopt));
    QVERIFY(!store->value().has_value());

    WallpaperService restarted(store->secure);
    QCoro::waitFor(restarted.loadFromStorage());
    QVERIFY(!restarted.current().has_value());
}

void WallpaperServiceTest::storeFailures()
{
    auto store = std::make_shared<MemoryStore>();
    store->memory.failWrites = true;
    WallpaperService service(store->secure);
    QCoro::waitFor(service.set(QStringLiteral("pat_rose")));
    QCOMPARE(service.current(), std::optional<QString>(QStringLiteral("pat_rose")));

    store->memory.failReads = true;
    QCoro::waitFor(service.loadFromStorage());
    QVERIFY(!service.current().has_value());
}

void WallpaperServiceTest::restoresPatternAndEmptyIdsWithoutPictureLoad()
{
    auto store = std::make_shared<MemoryStore>();
    WallpaperService service(store->secure);
    int loads = 0;
    service.setPictureLoader([&](const QString&) {
        ++loads;
        return QFuture<QImage>();
    });
    store->set(QStringLiteral("pat_mint"));
    QCoro::waitFor(service.loadFromStorage());
    QCOMPARE(service.current(), std::optional<QString>(QStringLiteral("pat_mint")));
    store->set(QString());
    QCoro::waitFor(service.loadFromStorage());
    QCOMPARE(service.current(), std::optional<QString>(QString()));
    QCOMPARE(loads, 0);
}

void WallpaperServiceTest::restoresPictureIntoTheCache()
{
    auto store = std::make_shared<MemoryStore>();
    store->set(QStringLiteral("bg_4"));
    WallpaperService service(store->secure);
    QStringList asked;
    service.setPictureLoader([&](const QString& path) {
        asked << path;
        QPromise<QImage> promise;
        promise.start();
        promise.addResult(tinyImage());
        promise.finish();
        return promise.future();
    });
    QCoro::waitFor(service.loadFromStorage());
    QCOMPARE(asked, QStringList{QStringLiteral(":/assets/backgrounds/bg_4.jpg")});
    QCOMPARE(service.picture(QStringLiteral("bg_4")).size(), QSize(3, 3));  // from the cache, not the file
}

void WallpaperServiceTest::stalledPictureLoadDoesNotHoldStartUp()
{
    auto store = std::make_shared<MemoryStore>();
    store->set(QStringLiteral("bg_2"));
    WallpaperService service(store->secure);
    QCOMPARE(WallpaperService::kPicturePreloadLimit, std::chrono::milliseconds(2000));
    service.setPreloadLimit(std::chrono::milliseconds(10));
    auto never = std::make_shared<QPromise<QImage>>();
    never->start();
    service.setPictureLoader([&](const QString&) { return never->future(); });
    QCoro::waitFor(service.loadFromStorage());
    QCOMPARE(service.current(), std::optional<QString>(QStringLiteral("bg_2")));
    // A decode that finishes late still fills the cache.
    QVERIFY(!service.isPictureReady(QStringLiteral("bg_2")));
    never->addResult(tinyImage());
    never->finish();
    QTRY_VERIFY(service.isPictureReady(QStringLiteral("bg_2")));
    QCOMPARE(service.picture(QStringLiteral("bg_2")).size(), QSize(3, 3));
}

void WallpaperServiceTest::storedIdsOutsideTheKnownSetShowNothing_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("path") << "../../etc/passwd";
    QTest::newRow("resource path") << ":/fonts/Inter-Regular";
    QTest::newRow("upper-case pattern prefix") << "PAT_ocean";
    QTest::newRow("unknown pattern") << "pat_volcano";
    QTest::newRow("unknown picture") << "bg_7";
}

void WallpaperServiceTest::storedIdsOutsideTheKnownSetShowNothing()
{
    QFETCH(QString, id);
    auto store = std::make_shared<MemoryStore>();
    store->set(id);
    WallpaperService service(store->secure);
    int loads = 0;
    service.setPictureLoader([&](const QString&) {
        ++loads;
        return QFuture<QImage>();
    });
    QCoro::waitFor(service.loadFromStorage());
    QCOMPARE(service.current(), std::optional<QString>(id));  // kept as stored
    QCOMPARE(loads, 0);
    QCOMPARE(WallpaperService::resolve(id).kind, WallpaperService::Choice::Kind::None);
    QVERIFY(service.picture(id).isNull());
}

void WallpaperServiceTest::idHelpers()
{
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
    QCOMPARE(WallpaperService::resolve(QString()).kind, WallpaperService::Choice::Kind::None);
}

void WallpaperServiceTest::shippedPicturesAreInResources()
{
    MemoryStore store;
    WallpaperService service(store.secure);
    QCOMPARE(WallpaperService::pictureIds().size(), 6);
    for (const QString& id : WallpaperService::pictureIds()) {
        const QImage full = service.picture(id);
        QVERIFY2(!full.isNull(), qPrintable(id));
        QVERIFY(full.width() >= 1280);
        const QImage thumb = WallpaperService::thumbnail(id);
        QVERIFY2(!thumb.isNull(), qPrintable(id));
        QVERIFY(thumb.width() < 400);
    }
}

void WallpaperServiceTest::paintsPatternPictureOrFallback()
{
    MemoryStore store;
    WallpaperService service(store.secure);
    const QColor fallback(10, 20, 30);
    auto render = [&](const std::optional<QString>& id) {
        QImage image(120, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        service.paint(p, QRect(0, 0, 120, 80), id, false, fallback);
        return image;
    };
    for (const std::optional<QString>& id :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("../x")),
          std::optional<QString>(QStringLiteral("pat_nothing"))})
        QCOMPARE(render(id).pixelColor(60, 40), fallback);
    const QImage pattern = render(QStringLiteral("pat_forest"));
    QVERIFY(pattern.pixelColor(2, 2) != fallback);
    QCOMPARE(pattern.pixelColor(2, 2).alpha(), 255);
    const QImage picture = render(QStringLiteral("bg_1"));
    QVERIFY(picture.pixelColor(60, 40) != fallback);
    QCOMPARE(picture.pixelColor(119, 79).alpha(), 255);  // covers the whole rect
}

void WallpaperServiceTest::processServiceKeepsTheChoiceInTheSecureStore()
{
    testing::StorageFixture fx;
    WallpaperService service(*fx.secure);
    QCoro::waitFor(service.set(QStringLiteral("bg_5")));
    QCOMPARE(QCoro::waitFor(fx.secureStore->read(QStringLiteral("app_wallpaper"))),
             std::optional<QString>(QStringLiteral("bg_5")));

    WallpaperService restarted(*fx.secure);
    QCoro::waitFor(restarted.loadFromStorage());
    QCOMPARE(restarted.current(), std::optional<QString>(QStringLiteral("bg_5")));

    QCoro::waitFor(service.set(std::nullopt));
    QVERIFY(!QCoro::waitFor(fx.secureStore->read(QStringLiteral("app_wallpaper"))).has_value());
}

QTEST_MAIN(WallpaperServiceTest)
#include "wallpaper_service_test.moc"
