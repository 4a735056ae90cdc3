/*
 * Checks ChatWallpaperPictures by painting into an image and reading pixels back, and by running
 * its load and thumbnail tasks. Most tests inject a decoder that counts calls or blocks until
 * released, which shows when a decode starts and how often. Decoders run on worker threads, so
 * what they record is written under a mutex or as an atomic. Results come back through the event
 * loop, so the tests wait with QTRY_COMPARE, a signal spy or waitFor.
 */
#include "app/core/theme/chat_wallpaper_pictures.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/chat_wallpaper_palette.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QMutex>
#include <QPainter>
#include <QPixmapCache>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace zorva;

namespace {

// Unlike both the transparent canvas and the decoder's red, so one pixel tells which of the three
// is showing.
const QColor kFallback(10, 20, 30);

QImage render(ChatWallpaperPictures& pictures, const std::optional<QString>& id, QSize size = {120, 80})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A pixel that the paint misses stays transparent and fails the alpha checks.
    image.fill(Qt::transparent);
    QPainter p(&image);
    pictures.paint(p, QRect(QPoint(0, 0), size), id, false, kFallback);
    return image;
}

// A decoder that notes each thread it ran on and waits for the test's word before answering.
struct GatedDecoder {
    QMutex mutex;
    QList<QThread*> threads;
    QSemaphore mayEnd;

    ChatWallpaperPictures::Decoder decoder()
    {
        // The lambda holds a pointer to this gate, so the gate must outlive the decodes it serves.
        return [this](const QString&) {
            {
                QMutexLocker lock(&mutex);
                threads << QThread::currentThread();
            }
            // Waits with the mutex already released; otherwise seen() would block the test while a
            // decode is held back.
            mayEnd.acquire();
            QImage image(40, 40, QImage::Format_RGB32);
            image.fill(Qt::red);
            return image;
        };
    }
    QList<QThread*> seen()
    {
        QMutexLocker lock(&mutex);
        return threads;
    }
};

}  // namespace

class ChatWallpaperPicturesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppFonts::ensureLoaded(); }
    // Cached frames are shared by the process and keyed by id and size, not by object, so one left
    // by an earlier test could stand in for a picture this test has not decoded.
    void init() { QPixmapCache::clear(); }

    // The paint that meets a cold cache fills the fallback and leaves the decode to a worker;
    // the view is told when the picture arrives, and the next paint draws it without decoding.
    void coldPaintNeverDecodesOnTheUiThread()
    {
        GatedDecoder gate;
        ChatWallpaperPictures pictures(gate.decoder());
        QSignalSpy ready(&pictures, &ChatWallpaperPictures::pictureReady);
        const QString id = QStringLiteral("bg_3");

        // The gate is still shut, so the fallback is certain here and does not depend on how fast
        // the worker is.
        QCOMPARE(render(pictures, id).pixelColor(60, 40), kFallback);
        QCOMPARE(render(pictures, id, {200, 100}).pixelColor(100, 50), kFallback);  // asks no second decode
        // The worker starts in its own time, so the count is polled.
        QTRY_COMPARE(gate.seen().size(), 1);
        QVERIFY(gate.seen().first() != QThread::currentThread());
        QVERIFY(!pictures.isReady(id));

        // One permit lets one decode finish; an unexpected second one would stay blocked.
        gate.mayEnd.release();
        QVERIFY(ready.wait());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.first().first().toString(), id);
        // Same size as the first paint, so this also shows that a fallback fill is not cached as a
        // frame.
        QCOMPARE(render(pictures, id).pixelColor(60, 40), QColor(Qt::red));
        QCOMPARE(render(pictures, id, {300, 300}).pixelColor(299, 299), QColor(Qt::red));  // covers the rect
        // The 300x300 frame was scaled from the kept source, without another decode.
        QCOMPARE(gate.seen().size(), 1);
    }

    // Callers that ask while a decode runs share it; a picture that cannot be decoded is not tried
    // again and keeps painting the fallback.
    void decodesOncePerPicture()
    {
        int decodes = 0;
        QMutex mutex;
        ChatWallpaperPictures pictures([&](const QString& path) {
            QMutexLocker lock(&mutex);
            ++decodes;
            // The null image for bg_6 stands for a picture that cannot be decoded.
            return path.endsWith(QLatin1String("bg_6.jpg")) ? QImage() : QImage(4, 4, QImage::Format_RGB32);
        });
        // Both calls come before the event loop runs, so the second finds the first still in
        // decoding_ and shares it.
        QCoro::Task<bool> first = pictures.load(QStringLiteral("bg_1"));
        QCoro::Task<bool> second = pictures.load(QStringLiteral("bg_1"));
        QVERIFY(QCoro::waitFor(std::move(first)));
        QVERIFY(QCoro::waitFor(std::move(second)));
        QVERIFY(QCoro::waitFor(pictures.load(QStringLiteral("bg_1"))));
        QCOMPARE(decodes, 1);

        QVERIFY(!QCoro::waitFor(pictures.load(QStringLiteral("bg_6"))));
        QCOMPARE(render(pictures, QStringLiteral("bg_6")).pixelColor(60, 40), kFallback);
        // Gives a wrongly started decode time to show up in the count.
        QTest::qWait(20);
        // One decode for bg_1 and one for bg_6; the paint above added none.
        QCOMPARE(decodes, 2);
        QVERIFY(!QCoro::waitFor(pictures.load(QStringLiteral("bg_6"))));
        QCOMPARE(decodes, 2);
    }

    void idsWithoutAPicturePaintWithoutDecoding_data()
    {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("none") << std::optional<QString>() << true;
        QTest::newRow("empty") << std::optional<QString>(QString()) << true;
        QTest::newRow("path") << std::optional<QString>(QStringLiteral("../x")) << true;
        QTest::newRow("unknown pattern") << std::optional<QString>(QStringLiteral("pat_nothing")) << true;
        // One past the last shipped picture, bg_6.
        QTest::newRow("unknown picture") << std::optional<QString>(QStringLiteral("bg_7")) << true;
        QTest::newRow("pattern") << std::optional<QString>(QStringLiteral("pat_forest")) << false;
    }
    void idsWithoutAPicturePaintWithoutDecoding()
    {
        QFETCH(std::optional<QString>, id);
        QFETCH(bool, fallback);
        std::atomic<int> decodes{0};
        ChatWallpaperPictures pictures([&](const QString&) {
            ++decodes;
            return QImage();
        });
        const QImage image = render(pictures, id);
        // The pattern row only has to differ from the fallback; its exact colours are not checked
        // here.
        QCOMPARE(image.pixelColor(60, 40) == kFallback, fallback);
        QCOMPARE(image.pixelColor(2, 2).alpha(), 255);
        QTest::qWait(20);
        QCOMPARE(decodes.load(), 0);
    }

    void shippedPicturesAreInResources()
    {
        // The default decoder is used, so the real resources are read.
        ChatWallpaperPictures pictures;
        QCOMPARE(ChatWallpaperChoice::pictureIds().size(), 6);
        for (const QString& id : ChatWallpaperChoice::pictureIds()) {
            QVERIFY2(QCoro::waitFor(pictures.load(id)), qPrintable(id));
            QVERIFY(pictures.picture(id).width() >= 1280);
            const QImage thumb = QCoro::waitFor(ChatWallpaperPictures::thumbnail(id));
            QVERIFY2(!thumb.isNull(), qPrintable(id));
            QVERIFY(thumb.width() < 400);
            const QImage painted = render(pictures, id);
            QVERIFY(painted.pixelColor(60, 40) != kFallback);
            // The bottom right pixel of the 120x80 canvas, which shows that the crop reaches the
            // far corner.
            QCOMPARE(painted.pixelColor(119, 79).alpha(), 255);
        }
        // Refused by the id list before any path is built.
        QVERIFY(QCoro::waitFor(ChatWallpaperPictures::thumbnail(QStringLiteral("../bg_1"))).isNull());
    }
};

QTEST_MAIN(ChatWallpaperPicturesTest)
#include "chat_wallpaper_pictures_test.moc"
