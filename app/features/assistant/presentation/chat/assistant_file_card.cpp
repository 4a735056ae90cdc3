/*
 * Formats a file's size, derives its local name from its name and address, and opens it from disk
 * or after a download. open() and localPath() build the same path, so a file fetched once is found
 * by the next call. downloading_ spans the download alone, and changed() is emitted each time it
 * flips.
 */
#include "app/features/assistant/presentation/chat/assistant_file_card.h"

#include "app/core/files/file_opener.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/utils/private_temp_files.h"
#include "app/l10n/byte_size_units.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <cmath>
#include <stdexcept>

namespace zorva {

QString assistantFileSizeLabel(std::optional<std::int64_t> bytes, const ByteSizeUnits& units)
{
    if (!bytes)
        return {};
    const double kilobytes = double(*bytes) / 1024.0;
    // The unit is chosen before rounding: 1,572,864 bytes are 1536 kilobytes and show as 1.5
    // megabytes, while 1536 bytes are 1.5 kilobytes and show as 2.
    if (kilobytes >= 1024.0)
        return QString::number(kilobytes / 1024.0, 'f', 1) + QLatin1Char(' ') + units.megabytes;
    return QString::number(std::llround(kilobytes)) + QLatin1Char(' ') + units.kilobytes;
}

QString assistantFileLocalName(const QString& name, const QString& url)
{
    QString safe = name;
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '.' || u == '-';
        if (!keep)
            c = QLatin1Char('_');
    }
    // The first 8 hex digits of the address's SHA-256 go in front, which tells apart files of the
    // same name from different addresses.
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    return QString::fromLatin1(hash) + QLatin1Char('_') + safe;
}

AssistantFileCard::AssistantFileCard(QString url, QString name, Services services, QObject* parent)
    : QObject(parent), url_(std::move(url)), name_(std::move(name)), services_(std::move(services))
{
}

QString AssistantFileCard::localPath() const
{
    return PrivateTempFiles(services_.tempRoot + QStringLiteral("/messenger_files"))
        .pathOf(assistantFileLocalName(name_, url_));
}

QCoro::Task<> AssistantFileCard::open()
{
    if (downloading_)
        co_return;
    // The card may be destroyed while the download is awaited. The path is therefore a local, and
    // self is tested before any member is touched again.
    QPointer<AssistantFileCard> self(this);
    const PrivateTempFiles files(services_.tempRoot + QStringLiteral("/messenger_files"));
    const QString path = files.pathOf(assistantFileLocalName(name_, url_));
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        if (services_.opener) {
            QCoro::Task<bool> opening = services_.opener->open(path);
            co_await opening;
        }
        co_return;
    }
    downloading_ = true;
    emit changed();
    bool ok = false;
    try {
        QString error;
        if (path.isEmpty() || !services_.downloader)
            throw std::runtime_error("no place for the file");
        // The root comes first because messenger_files lies inside it; if that fails, the second
        // call is not made.
        if (!PrivateTempFiles(services_.tempRoot).ensureDirectory(&error) || !files.ensureDirectory(&error))
            throw std::runtime_error(error.toStdString());
        QCoro::Task<> downloading = services_.downloader->download(QUrl(url_), path);
        co_await downloading;
        ok = true;
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    // Cleared before failed() is emitted, so a slot that calls open() again at once is not turned
    // away by the check at the top.
    downloading_ = false;
    emit changed();
    if (!ok) {
        emit failed();
        co_return;
    }
    if (services_.opener) {
        QCoro::Task<bool> opening = services_.opener->open(path);
        co_await opening;
    }
}

}  // namespace zorva
