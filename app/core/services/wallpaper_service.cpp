#include "app/core/services/wallpaper_service.h"

#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/chat_wallpaper_painter.h"
#include "app/core/utils/log.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <QCoroSignal>

// The pictures are compiled into the theme library: naming the resource keeps it in every program
// that links it.
static int registerWallpaperResources()
{
    Q_INIT_RESOURCE(backgrounds);
    return 0;
}

namespace zorva {

namespace {

QString resourcePath(const QString& asset)
{
    static const int registered = registerWallpaperResources();
    Q_UNUSED(registered);
    return QStringLiteral(":/") + asset;
}

QImage decode(const QString& path)
{
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        qCWarning(lcWallpaper).noquote() << "[Wallpaper] cannot decode" << path << reader.errorString();
    return image;
}

QFuture<QImage> decodeInBackground(const QString& path)
{
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path] {
        promise->addResult(decode(path));
        promise->finish();
    });
    return future;
}

}  // namespace

WallpaperService::WallpaperService(SecureStorageService& secure, QObject* parent)
    : QObject(parent), secure_(secure), loader_(decodeInBackground)
{
}

void WallpaperService::setCurrent(std::optional<QString> id)
{
    if (id == current_)
        return;
    current_ = std::move(id);
    emit currentChanged(current_);
}

QCoro::Task<> WallpaperService::set(std::optional<QString> id)
{
    setCurrent(id);
    try {
        co_await secure_.saveWallpaper(std::move(id));
    } catch (const std::exception& e) {
        qCWarning(lcWallpaper).noquote() << "[Wallpaper] storing the choice failed:" << e.what();
    } catch (...) {
        qCWarning(lcWallpaper).noquote() << "[Wallpaper] storing the choice failed";
    }
}

QCoro::Task<> WallpaperService::loadFromStorage()
{
    QPointer<WallpaperService> self(this);
    std::optional<QString> stored;
    try {
        stored = co_await secure_.getWallpaper();
    } catch (const std::exception& e) {
        qCWarning(lcWallpaper).noquote() << "[Wallpaper] reading the stored choice failed:" << e.what();
        if (self)
            setCurrent(std::nullopt);
        co_return;
    }
    if (!self)
        co_return;
    setCurrent(stored);
    if (!stored || stored->isEmpty())
        co_return;

    const Choice choice = resolve(stored);
    if (choice.kind != Choice::Kind::Picture || pictures_.contains(choice.pictureId))
        co_return;  // patterns have no picture; unknown ids are never looked up

    const QString id = choice.pictureId;
    auto* watcher = new QFutureWatcher<QImage>(this);
    watcher->setFuture(loader_(resourcePath(assetFor(id))));
    if (!watcher->isFinished())
        co_await qCoro(watcher, &QFutureWatcherBase::finished, preloadLimit_);
    if (!self)
        co_return;
    if (watcher->isFinished()) {
        if (watcher->future().resultCount() > 0 && !watcher->result().isNull())
            pictures_.insert(id, watcher->result());
        watcher->deleteLater();
    } else {
        // Start-up goes on; the decode finishes on its own and fills the cache when it does.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
            if (watcher->future().resultCount() > 0 && !watcher->result().isNull() && !pictures_.contains(id))
                pictures_.insert(id, watcher->result());
            watcher->deleteLater();
        });
    }
}

QString WallpaperService::assetFor(const QString& id)
{
    return QStringLiteral("assets/backgrounds/") + id + QStringLiteral(".jpg");
}

QString WallpaperService::thumbFor(const QString& id)
{
    return QStringLiteral("assets/backgrounds/") + id + QStringLiteral("_thumb.jpg");
}

bool WallpaperService::isPatternId(const QString& id) { return id.startsWith(QLatin1String("pat_")); }

const QStringList& WallpaperService::pictureIds()
{
    static const QStringList ids{QStringLiteral("bg_1"), QStringLiteral("bg_2"), QStringLiteral("bg_3"),
                                 QStringLiteral("bg_4"), QStringLiteral("bg_5"), QStringLiteral("bg_6")};
    return ids;
}

WallpaperService::Choice WallpaperService::resolve(const std::optional<QString>& id)
{
    if (!id || id->isEmpty())
        return {};
    if (isPatternId(*id)) {
        if (const ChatWallpaperPalette* palette = paletteById(*id))
            return {Choice::Kind::Pattern, palette, {}};
        return {};
    }
    if (pictureIds().contains(*id))
        return {Choice::Kind::Picture, nullptr, *id};
    return {};
}

QImage WallpaperService::picture(const QString& id)
{
    if (!pictureIds().contains(id))
        return {};
    auto it = pictures_.find(id);
    if (it != pictures_.end())
        return *it;
    QImage image = decode(resourcePath(assetFor(id)));
    if (!image.isNull())
        pictures_.insert(id, image);
    return image;
}

void WallpaperService::paint(QPainter& painter, const QRect& rect, const std::optional<QString>& id, bool dark,
                             const QColor& fallback)
{
    const Choice choice = resolve(id);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    switch (choice.kind) {
    case Choice::Kind::Pattern:
        painter.drawPixmap(rect.topLeft(), ChatWallpaperPainter(*choice.palette, dark).cachedFrame(rect.size(), dpr));
        return;
    case Choice::Kind::Picture: {
        const QString key = QStringLiteral("zorva-wallpaper-picture/%1/%2x%3@%4")
                                .arg(choice.pictureId)
                                .arg(rect.width())
                                .arg(rect.height())
                                .arg(dpr);
        QPixmap frame;
        if (!QPixmapCache::find(key, &frame)) {
            const QImage source = picture(choice.pictureId);
            if (source.isNull())
                break;
            const QSize device = (QSizeF(rect.size()) * dpr).toSize();
            const QImage scaled = source.scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            frame = QPixmap::fromImage(scaled.copy((scaled.width() - device.width()) / 2,
                                                   (scaled.height() - device.height()) / 2, device.width(),
                                                   device.height()));
            frame.setDevicePixelRatio(dpr);
            QPixmapCache::insert(key, frame);
        }
        painter.drawPixmap(rect.topLeft(), frame);
        return;
    }
    case Choice::Kind::None: break;
    }
    painter.fillRect(rect, fallback);
}

QImage WallpaperService::thumbnail(const QString& id)
{
    if (!pictureIds().contains(id))
        return {};
    return decode(resourcePath(thumbFor(id)));
}

}  // namespace zorva
