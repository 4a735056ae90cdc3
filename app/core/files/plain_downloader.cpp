#include "app/core/files/plain_downloader.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>

namespace zorva {

DownloadError::DownloadError(const QString& message, std::optional<int> status)
    : std::runtime_error(message.toStdString()), status_(status)
{
}

PlainDownloader::PlainDownloader(qint64 maxBytes)
    : network_(std::make_unique<QNetworkAccessManager>()), maxBytes_(maxBytes)
{
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

PlainDownloader::~PlainDownloader() = default;

bool PlainDownloader::isAllowed(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QCoro::Task<QByteArray> PlainDownloader::get(QUrl url)
{
    if (!isAllowed(url))
        throw DownloadError(QStringLiteral("refused address scheme \"%1\"").arg(url.scheme()));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QPointer<QNetworkReply> reply = network_->get(request);
    bool tooLarge = false;
    const qint64 limit = maxBytes_;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, &tooLarge, limit](qint64 received, qint64 total) {
                         if (received > limit || total > limit) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    // A redirect to another scheme (file:, ftp:) is refused like a first address would be.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (!isAllowed(target))
            reply->abort();
    });
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    if (!reply)
        throw DownloadError(QStringLiteral("download abandoned"));
    reply->deleteLater();
    if (tooLarge)
        throw DownloadError(QStringLiteral("file larger than %1 bytes").arg(maxBytes_));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        throw DownloadError(QStringLiteral("HTTP %1").arg(status.toInt()), status.toInt());
    if (reply->error() != QNetworkReply::NoError)
        throw DownloadError(reply->errorString(), status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt);
    co_return reply->readAll();
}

QCoro::Task<> PlainDownloader::download(QUrl url, QString path, Progress onProgress,
                                        QList<std::pair<QByteArray, QByteArray>> headers)
{
    if (!isAllowed(url))
        throw DownloadError(QStringLiteral("refused address scheme \"%1\"").arg(url.scheme()));
    auto file = std::make_shared<QSaveFile>(path);
    file->setDirectWriteFallback(false);
    if (!file->open(QIODevice::WriteOnly))
        throw DownloadError(file->errorString());
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QPointer<QNetworkReply> reply = network_->get(request);
    // Small read buffer: the body moves to disk in pieces rather than piling up in the reply.
    reply->setReadBufferSize(256 * 1024);
    bool tooLarge = false;
    bool writeFailed = false;
    const qint64 limit = kMaxFileBytes;
    auto drain = [reply, file, &writeFailed] {
        while (reply && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(256 * 1024);
            if (file->write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, &tooLarge, limit, onProgress](qint64 received, qint64 total) {
                         if (received > limit || total > limit) {
                             tooLarge = true;
                             reply->abort();
                             return;
                         }
                         if (onProgress)
                             onProgress(received, total);
                     });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (!isAllowed(target))
            reply->abort();
    });
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    if (!reply) {
        file->cancelWriting();
        throw DownloadError(QStringLiteral("download abandoned"));
    }
    drain();
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString failure;
    std::optional<int> failedStatus;
    if (tooLarge)
        failure = QStringLiteral("file larger than %1 bytes").arg(kMaxFileBytes);
    else if (writeFailed)
        failure = file->errorString();
    else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        failure = QStringLiteral("HTTP %1").arg(status.toInt());
        failedStatus = status.toInt();
    } else if (reply->error() != QNetworkReply::NoError)
        failure = reply->errorString();
    if (!failure.isEmpty()) {
        file->cancelWriting();
        throw DownloadError(failure, failedStatus);
    }
    if (!file->commit())
        throw DownloadError(file->errorString());
}

}  // namespace zorva
