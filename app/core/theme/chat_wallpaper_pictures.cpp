/*
 * Paints wallpapers from frames held in QPixmapCache and obtains picture sources by decoding them
 * on a worker. A paint that finds neither frame nor source goes through request() to load(), which
 * moves the id from decoding_ to pictures_ or failed_ and emits pictureReady on success. These
 * containers have no lock: they rely on UI thread calls, and load() touches them after a wait only
 * once it knows the object still exists.
 */
#include "app/core/theme/chat_wallpaper_pictures.h"

#include "app/core/theme/chat_wallpaper_painter.h"
#include "app/core/utils/log.h"

#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>

// The pictures are compiled into the theme library: naming the resource keeps it in every program
// that links it.
static int registerWallpaperResources()
{
    // Q_INIT_RESOURCE declares a function of its own and does not work inside a namespace, so this
    // helper stays outside zorva.
    Q_INIT_RESOURCE(backgrounds);
    return 0;
}

namespace zorva {

namespace {

QString resourcePath(const QString& asset)
{
    // The static makes registration happen once, before the first path is returned.
    static const int registered = registerWallpaperResources();
    Q_UNUSED(registered);
    return QStringLiteral(":/") + asset;
}

QImage decodeResource(const QString& path)
{
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        qCWarning(lcWallpaper).noquote() << "[Wallpaper] cannot decode" << path << reader.errorString();
    return image;
}

QCoro::Task<> dropResult(QCoro::Task<bool> task) { co_await std::move(task); }

}  // namespace

ChatWallpaperPictures::ChatWallpaperPictures(QObject* parent) : ChatWallpaperPictures(decodeResource, parent) {}

ChatWallpaperPictures::ChatWallpaperPictures(Decoder decoder, QObject* parent)
    : QObject(parent), decoder_(std::move(decoder))
{
}

QCoro::Task<bool> ChatWallpaperPictures::load(QString id)
{
    // Remembered failures end here, so a broken picture costs one decode, not one per paint.
    if (!ChatWallpaperChoice::pictureIds().contains(id) || failed_.contains(id))
        co_return false;
    if (pictures_.contains(id))
        co_return true;
    if (decoding_.contains(id)) {
        // Copied out of the hash because the entry is removed before the result is announced.
        // After the wait no member is touched, so the object may be gone by then.
        const Completer<bool> shared = decoding_.value(id);
        const bool ready = co_await shared.wait();
        co_return ready;
    }

    Completer<bool> done;
    // Inserted before the first suspension, so a second caller joins this decode instead of
    // starting another.
    decoding_.insert(id, done);
    // Becomes null if the object is destroyed during the decode.
    QPointer<ChatWallpaperPictures> self(this);
    // Named first: GCC 12 destroys temporaries built inside a co_await expression twice.
    auto decode = [decoder = decoder_, path = resourcePath(ChatWallpaperChoice::assetFor(id))] {
        return decoder(path);
    };
    QCoro::Task<QImage> decoding = runOffUiThread(std::move(decode));
    QImage image;
    try {
        image = co_await std::move(decoding);
    } catch (const std::exception& e) {
        // The image stays null, so an exception ends in failed_ just like an unreadable picture.
        qCWarning(lcWallpaper).noquote() << "[Wallpaper] decoding" << id << "failed:" << e.what();
    }
    // The completer lives in the coroutine, not the object, so callers sharing the decode still
    // get an answer.
    if (!self) {
        done.complete(false);
        co_return false;
    }
    // The containers are settled before waiters and signal receivers run, so a view that repaints
    // at once finds the picture.
    decoding_.remove(id);
    const bool ready = !image.isNull();
    if (ready)
        pictures_.insert(id, image);
    else
        failed_.insert(id);
    done.complete(ready);
    if (ready)
        emit pictureReady(id);
    co_return ready;
}

QCoro::Task<QImage> ChatWallpaperPictures::thumbnail(QString id)
{
    if (!ChatWallpaperChoice::pictureIds().contains(id))
        co_return QImage();
    // Nothing is remembered here: each call decodes again, and with decodeResource even when an
    // object has its own decoder.
    auto decode = [path = resourcePath(ChatWallpaperChoice::thumbFor(id))] { return decodeResource(path); };
    QCoro::Task<QImage> decoding = runOffUiThread(std::move(decode));
    QImage image = co_await std::move(decoding);
    co_return image;
}

void ChatWallpaperPictures::request(const QString& id)
{
    if (decoding_.contains(id) || failed_.contains(id))
        return;
    QCoro::Task<bool> loading = load(id);
    startDetached(dropResult(std::move(loading)), QStringLiteral("[Wallpaper]"));
}

void ChatWallpaperPictures::paint(QPainter& painter, const QRect& rect, const std::optional<QString>& id, bool dark,
                                  const QColor& fallback)
{
    const ChatWallpaperChoice choice = ChatWallpaperChoice::resolve(id);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    switch (choice.kind) {
    case ChatWallpaperChoice::Kind::Pattern:
        painter.drawPixmap(rect.topLeft(), ChatWallpaperPainter(*choice.palette, dark).cachedFrame(rect.size(), dpr));
        return;
    case ChatWallpaperChoice::Kind::Picture: {
        // Brightness is not in the key because a picture looks the same in both themes.
        const QString key = QStringLiteral("zorva-wallpaper-picture/%1/%2x%3@%4")
                                .arg(choice.pictureId)
                                .arg(rect.width())
                                .arg(rect.height())
                                .arg(dpr);
        QPixmap frame;
        if (!QPixmapCache::find(key, &frame)) {
            const auto source = pictures_.constFind(choice.pictureId);
            if (source == pictures_.cend()) {
                request(choice.pictureId);
                break;
            }
            const QSize device = (QSizeF(rect.size()) * dpr).toSize();
            const QImage scaled = source->scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            // Cuts the centre out of the enlarged image. A 40x40 source for a 120x80 rect at ratio
            // 1 scales to 120x120, and the cut starts at (0, 20).
            frame = QPixmap::fromImage(scaled.copy((scaled.width() - device.width()) / 2,
                                                   (scaled.height() - device.height()) / 2, device.width(),
                                                   device.height()));
            // Set after cropping, which works in device pixels, so the frame is drawn at the
            // rect's logical size.
            frame.setDevicePixelRatio(dpr);
            QPixmapCache::insert(key, frame);
        }
        painter.drawPixmap(rect.topLeft(), frame);
        return;
    }
    case ChatWallpaperChoice::Kind::None: break;
    }
    painter.fillRect(rect, fallback);
}

}  // namespace zorva
