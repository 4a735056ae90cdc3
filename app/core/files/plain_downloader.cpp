/*
 * Fetches an address either into memory or into a file, as coroutines that wait for the reply's
 * finished signal. Both check the address first, then send one GET past the cache and let signal
 * handlers abort the reply when a limit, a write or a redirect goes wrong. An abort only ends the
 * wait; the checks after it turn the outcome into a DownloadError, so their order decides which
 * reason the caller sees.
 */
#include "app/core/files/plain_downloader.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>

namespace zorva {

// The text is kept as UTF-8 in the base class, which is how message() decodes it.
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
                         // The total is -1 while the length is unknown, so then only the received
                         // count can trip this. An announced length over the limit stops the
                         // transfer before that much has arrived.
                         if (received > limit || total > limit) {
                             // Set before abort(), which emits finished itself and may resume the
                             // waiting coroutine.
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
    // The QPointer turns null when the reply is destroyed, as happens when the manager that owns
    // it goes.
    if (!reply)
        throw DownloadError(QStringLiteral("download abandoned"));
    reply->deleteLater();
    // Comes before the other checks, since the abort also leaves a cancellation error that would
    // hide the reason.
    if (tooLarge)
        throw DownloadError(QStringLiteral("file larger than %1 bytes").arg(maxBytes_));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports a 404 as an error as well; testing the status first keeps the code in the
    // exception. The status is invalid when no HTTP answer came.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        throw DownloadError(QStringLiteral("HTTP %1").arg(status.toInt()), status.toInt());
    if (reply->error() != QNetworkReply::NoError)
        throw DownloadError(reply->errorString(), status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt);
    co_return reply->readAll();
}

QCoro::Task<> PlainDownloader::download(QUrl url, QString path)
{
    if (!isAllowed(url))
        throw DownloadError(QStringLiteral("refused address scheme \"%1\"").arg(url.scheme()));
    // Opened before the request, so an unwritable path fails without network traffic. Shared
    // because the readyRead handler keeps using it.
    auto file = std::make_shared<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        throw DownloadError(file->errorString());
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QPointer<QNetworkReply> reply = network_->get(request);
    // Small read buffer: the reply hands over what arrived and the file takes it at once.
    reply->setReadBufferSize(256 * 1024);
    auto writeFailed = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, writeFailed] {
        // Read even after a failed write, so that the reply's buffer is emptied.
        const QByteArray chunk = reply->readAll();
        if (!*writeFailed && file->write(chunk) != chunk.size()) {
            *writeFailed = true;
            reply->abort();
        }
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
    reply->deleteLater();
    // Takes bytes that no readyRead handler has collected.
    const QByteArray rest = reply->readAll();
    if (!*writeFailed && !rest.isEmpty() && file->write(rest) != rest.size())
        *writeFailed = true;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*writeFailed) {
        // Read first, because cancelWriting() sets an error of its own.
        const QString why = file->errorString();
        file->cancelWriting();
        throw DownloadError(why);
    }
    // The body of an error page has already gone to the temporary file; cancelling keeps it from
    // replacing the target.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        file->cancelWriting();
        throw DownloadError(QStringLiteral("HTTP %1").arg(status.toInt()), status.toInt());
    }
    if (reply->error() != QNetworkReply::NoError) {
        file->cancelWriting();
        throw DownloadError(reply->errorString(), status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt);
    }
    if (!file->commit())
        throw DownloadError(file->errorString());
}

}  // namespace zorva
