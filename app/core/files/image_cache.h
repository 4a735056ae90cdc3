#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

namespace zorva {

class PlainDownloader;

// Pictures of messages and avatars by address, for views that paint them (delegates, cells).
// A view asks for an address with `image()`: it gets the decoded picture when it is in memory,
// otherwise a null image, and the cache starts one download for that address (however many views
// ask), decodes it on the thread pool, keeps it and emits `ready(url)`; the view then repaints.
// A failure is remembered for the address (`hasFailed`) and emits `failed(url)`, so a broken
// picture is not fetched again on every paint; `retry` forgets it.
//
// Pictures larger than `kMaxDecodedSide` on a side are scaled down while decoding. The memory
// budget counts decoded bytes; the least recently used pictures go first. UI thread only.
class ImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDecodedSide = 2048;
    static constexpr qint64 kDefaultBudgetBytes = 160LL * 1024 * 1024;

    explicit ImageCache(PlainDownloader& downloader, qint64 budgetBytes = kDefaultBudgetBytes,
                        QObject* parent = nullptr);
    ~ImageCache() override;

    // The picture when it is in memory; else a null image, and a load starts (once per address).
    QImage image(const QString& url);
    // The picture when it is in memory, without starting a load.
    QImage peek(const QString& url) const;
    bool isLoading(const QString& url) const { return loading_.contains(url); }
    bool hasFailed(const QString& url) const { return failed_.contains(url); }
    void retry(const QString& url);

    // Forgets everything known about `url` (the picture, a failure, a load under way, whose answer
    // is then dropped), so that the next `image()` fetches it anew: for an address whose picture
    // the server has replaced.
    void evict(const QString& url);

    // Puts a picture in memory as if it had been loaded (local previews, tests).
    void insert(const QString& url, const QImage& image);

    // Decodes `bytes` as a picture, scaled down to at most kMaxDecodedSide on its longer side;
    // null when the bytes are no picture. Safe on any thread.
    static QImage decode(const QByteArray& bytes);

signals:
    void ready(const QString& url);
    void failed(const QString& url);

private:
    // One reading of `bytes` by the reader of `format`, or by whichever reader knows them when empty.
    static QImage read(const QByteArray& bytes, const QByteArray& format);
    void load(const QString& url);

    PlainDownloader& downloader_;
    mutable QCache<QString, QImage> images_;
    QSet<QString> loading_;
    QSet<QString> failed_;
    // Bumped by `evict`: a load that finds its address's count changed brings an old picture.
    QHash<QString, quint64> evictions_;
};

}  // namespace zorva
