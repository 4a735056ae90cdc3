#include "app/core/files/image_cache.h"

#include "app/core/files/plain_downloader.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>

#include <algorithm>

namespace zorva {

namespace {

qint64 costOf(const QImage& image) { return std::max<qint64>(1, image.sizeInBytes() / 1024); }

// The format a picture's first bytes name, for the formats pictures come in; empty for anything
// else. A reader that detects the format itself asks every image-format plug-in in turn, before
// its own PNG reader, and each plug-in asked is loaded with its codec libraries (HEIF with its
// HEVC and AV1 decoders): about 2.5 MB mapped for the first avatar.
QByteArray sniffedFormat(const QByteArray& bytes)
{
    const auto startsWith = [&bytes](qsizetype at, const char* magic) {
        return QByteArrayView(bytes).sliced(std::min(at, bytes.size())).startsWith(QByteArrayView(magic));
    };
    if (startsWith(0, "\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("png");
    if (startsWith(0, "\xff\xd8\xff"))
        return QByteArrayLiteral("jpeg");
    if (startsWith(0, "GIF87a") || startsWith(0, "GIF89a"))
        return QByteArrayLiteral("gif");
    if (startsWith(0, "RIFF") && startsWith(8, "WEBP"))
        return QByteArrayLiteral("webp");
    if (startsWith(4, "ftyp")) {
        const QByteArray brand = bytes.mid(8, 4);
        for (const char* heif : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
            if (brand == heif)
                return QByteArrayLiteral("heic");
    }
    return {};
}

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
    // Bytes the named reader cannot read (a damaged file) still go through every reader.
    const QByteArray format = sniffedFormat(bytes);
    QImage image = format.isEmpty() ? QImage() : read(bytes, format);
    if (image.isNull())
        image = read(bytes, QByteArray());
    if (image.isNull())
        return {};
    // A premultiplied format paints fastest.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

QImage ImageCache::read(const QByteArray& bytes, const QByteArray& format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // With a format named, only its reader is asked: a reader left to detect the format asks every
    // plug-in whether it reads that format, and loads each one to ask.
    reader.setAutoDetectImageFormat(format.isEmpty());
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxDecodedSide || size.height() > kMaxDecodedSide))
        reader.setScaledSize(size.scaled(kMaxDecodedSide, kMaxDecodedSide, Qt::KeepAspectRatio));
    return reader.read();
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
