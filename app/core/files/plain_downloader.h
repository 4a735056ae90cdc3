#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace zorva {

// Why a plain download failed: a refused address, a transport error or an HTTP status outside 2xx.
class DownloadError : public std::runtime_error {
public:
    DownloadError(const QString& message, std::optional<int> status = std::nullopt);
    std::optional<int> status() const { return status_; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    std::optional<int> status_;
};

// Fetches the files of messages (pictures, documents, voice notes) by their address: one GET with
// no bearer token, no device id and no retry, because these addresses point at file storage, not
// at the identity server, and must never receive the user's credentials. Only "http" and "https"
// addresses are fetched; any other scheme (file:, data:, ftp:...) is refused before a request is
// made. Redirects are followed only to http/https and never from https to http. UI thread only.
class PlainDownloader {
public:
    // Answers larger than this are refused (the application keeps whole files in memory).
    static constexpr qint64 kDefaultMaxBytes = 256LL * 1024 * 1024;
    // Files streamed to disk are refused beyond this.
    static constexpr qint64 kMaxFileBytes = 8LL * 1024 * 1024 * 1024;

    explicit PlainDownloader(qint64 maxBytes = kDefaultMaxBytes);
    ~PlainDownloader();

    static bool isAllowed(const QUrl& url);

    // The body of `url`; throws DownloadError.
    QCoro::Task<QByteArray> get(QUrl url);
    using Progress = std::function<void(qint64 received, qint64 total)>;
    // Streams the body of `url` into `path` as it arrives, so a large file never sits in memory:
    // the bytes go to a file beside the target that replaces it only once the whole body is in,
    // so a failure leaves no file (and never half of one) at `path`. `total` is -1 when the server
    // sends no length. `headers` go with the request (never credentials). Throws DownloadError.
    QCoro::Task<> download(QUrl url, QString path, Progress onProgress = {},
                           QList<std::pair<QByteArray, QByteArray>> headers = {});

private:
    std::unique_ptr<QNetworkAccessManager> network_;
    qint64 maxBytes_;
};

}  // namespace zorva
