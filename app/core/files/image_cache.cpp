#include "app/core/files/image_cache.h"

#include "app/core/files/plain_downloader.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>

namespace zorva {

namespace {

qint64 costOf(const QImage& image) { return std::max<qint64>(1, image.sizeInBytes() / 1024); }

}  // namespace

ImageCache::ImageCache(PlainDownloader& downloader, qint64 budgetBytes, QObject* parent)
    : QObject(parent), downloader_(downloader)
{
    // QCache counts in units of kilobytes so that the budget fits its int cost.
    images_.setMaxCost(std::max<qint64>(1, budgetBytes / 1024));
}

ImageCache::~ImageCache() = default;

QImage ImageCache::peek(const QString& url) const
{
    const QImage* image = images_.object(url);
    return image ? *image : QImage();
}

QImage ImageCache::image(const QString& url)
{
    if (const QImage* image = images_.object(url))
        return *image;
    if (!url.isEmpty() && !loading_.contains(url) && !failed_.contains(url))
        load(url);
    return {};
}

void ImageCache::retry(const QString& url)
{
    failed_.remove(url);
    image(url);
}

void ImageCache::evict(const QString& url)
{
    images_.remove(url);
    failed_.remove(url);
    if (loading_.remove(url))
        ++evictions_[url];
}

void ImageCache::insert(const QString& url, const QImage& image)
{
    if (image.isNull())
        return;
    failed_.remove(url);
    images_.insert(url, new QImage(image), costOf(image));
}

QImage ImageCache::decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxDecodedSide || size.height() > kMaxDecodedSide))
        reader.setScaledSize(size.scaled(kMaxDecodedSide, kMaxDecodedSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // A premultiplied format paints fastest.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

void ImageCache::load(const QString& url)
{
    loading_.insert(url);
    QPointer<ImageCache> self(this);
    const quint64 evictions = evictions_.value(url);
    auto task = [](QPointer<ImageCache> self, PlainDownloader* downloader, QString url,
                   quint64 evictions) -> QCoro::Task<> {
        QImage image;
        try {
            // Temporaries stay out of the awaited expressions (a GCC 12 coroutine fault).
            const QUrl address(url);
            QCoro::Task<QByteArray> download = downloader->get(address);
            const QByteArray bytes = co_await download;
            auto decodeBytes = [bytes] { return decode(bytes); };
            QCoro::Task<QImage> decoding = runOffUiThread(decodeBytes);
            image = co_await decoding;
        } catch (const std::exception& caught) {
            logHandled(lcStorage, QStringLiteral("[ImageCache] picture not decoded"), caught);
            image = QImage();
        }
        if (!self || self->evictions_.value(url) != evictions)
            co_return;
        self->loading_.remove(url);
        if (image.isNull()) {
            self->failed_.insert(url);
            emit self->failed(url);
            co_return;
        }
        self->images_.insert(url, new QImage(image), costOf(image));
        emit self->ready(url);
    };
    startDetached(task(self, &downloader_, url, evictions), QStringLiteral("[ImageCache]"));
}

}  // namespace zorva
