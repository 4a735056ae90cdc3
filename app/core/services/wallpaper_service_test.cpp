#include "core/services/wallpaper_service.h"

#include "core/storage/storage_test_support.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QPainter>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace zorva;

namespace {

// The stored entry in memory, with switches to make reads or writes fail.
class MemoryStore : public WallpaperStore {
public:
    std::optional<QString> value;
    int writes = 0;
    bool failReads = false;
    bool failWrites = false;

    QCoro::Task<std::optional<QString>> readWallpaper() override
    {
        if (failReads)
            throw std::runtime_error("store unavailable");
        co_return value;
    }
    QCoro::Task<> saveWallpaper(std::optional<QString> id) override
    {
        ++writes;
        if (failWrites)
            throw std::runtime_error("store unavailable");
        value = std::move(id);
        co_return;
    }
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

private:
    engine::FakeSecureStoragePlugin credentials_;
};

void WallpaperServiceTest::setShowsAtOnceStoresEveryTimeNotifiesOnChange()
{
    auto store = std::make_shared<MemoryStore>();
    WallpaperService service(store);
    QSignalSpy changed(&service, &WallpaperService::currentChanged);
    QCoro::Task<> pending = service.set(QStringLiteral("pat_ocean"));
    QCOMPARE(service.current(), std::optional<QString>(QStringLiteral("pat_ocean")));
    QCoro::waitFor(std::move(pending));
    QCoro::waitFor(service.set(QStringLiteral("pat_ocean")));
    QCOMPARE(store->writes, 2);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store->value, std::optional<QString>(QStringLiteral("pat_ocean")));
}

void WallpaperServiceTest::setNoneRemovesTheEntryAndRestoresAsNone()
{
    auto store = std::make_shared<MemoryStore>();
    store->value = QStringLiteral("bg_3");
    WallpaperService service(store);
    QCoro::waitFor(service.set(std::nullopt));
    QVERIFY(!store->value.has_value());

    WallpaperService restarted(store);
    QCoro::waitFor(restarted.loadFromStorage());
    QVERIFY(!restarted.current().has_value());
}

void WallpaperServiceTest::storeFailures()
{
    auto store = std::make_shared<MemoryStore>();
    store->failWrites = true;
    WallpaperService service(store);
    QCoro::waitFor(service.set(QStringLiteral("pat_rose")));
    QCOMPARE(service.current(), std::optional<QString>(QStringLiteral("pat_rose")));

    store->failReads = true;
    QCoro::waitFor(service.loadFromStorage());
    QVERIFY(!service.current().has_value());
}

void WallpaperServiceTest::restoresPatternAndEmptyIdsWithoutPictureLoad()
{
    auto store = std::make_shared<MemoryStore>();
    WallpaperService service(store);
    int loads = 0;
    service.setPictureLoader([&](const QString&) {
        ++loads;
        return QFuture<QImage>();
    });
    store->value = QStringLiteral("pat_mint");
    QCoro::waitFor(service.loadFromStorage());
    QCOMPARE(service.current(), std::optional<QString>(QStringLiteral("pat_mint")));
    store->value = QString();
    QCoro::waitFor(service.loadFromStorage());
    QCOMPARE(service.current(), std::optional<QString>(QString()));
    QCOMPARE(loads, 0);
}

void WallpaperServiceTest::restoresPictureIntoTheCache()
{
    auto store = std::make_shared<MemoryStore>();
    store->value = QStringLiteral("bg_4");
    WallpaperService service(store);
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
    store->value = QStringLiteral("bg_2");
    WallpaperService service(store);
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
    store->value = id;
    WallpaperService service(store);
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
    WallpaperService service;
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
    WallpaperService service;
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
    zorva::testing::freshStorage(credentials_);
    WallpaperService& service = WallpaperService::instance();
    QCoro::waitFor(service.set(QStringLiteral("bg_5")));
    QCOMPARE(QCoro::waitFor(SecureStorage::instance().read(QStringLiteral("app_wallpaper"))),
             std::optional<QString>(QStringLiteral("bg_5")));

    WallpaperService restarted(std::make_shared<SecureStorageService>());
    QCoro::waitFor(restarted.loadFromStorage());
    QCOMPARE(restarted.current(), std::optional<QString>(QStringLiteral("bg_5")));

    QCoro::waitFor(service.set(std::nullopt));
    QVERIFY(!QCoro::waitFor(SecureStorage::instance().read(QStringLiteral("app_wallpaper"))).has_value());
}

QTEST_MAIN(WallpaperServiceTest)
#include "wallpaper_service_test.moc"
