/*
 * Maps an address and a file name to one fixed path under the root, and downloads to that path
 * only when no file is there yet. Lookup and download both go through pathFor, so they agree on
 * the location as long as the same address and name are passed. No index is kept: the presence of
 * the file is the whole cache state.
 */
#include "app/core/files/file_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zorva {

FileCache::FileCache(QString root, PlainDownloader& downloader) : root_(std::move(root)), downloader_(downloader) {}

std::optional<QString> FileCache::sanitizedName(const QString& fileName)
{
    QString out;
    out.reserve(fileName.size());
    for (const QChar c : fileName) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '.' || u == '-';
        // Replacement is per UTF-16 unit, so a character outside the basic plane, such as an
        // emoji, becomes two underscores.
        out += keep ? c : QLatin1Char('_');
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return std::nullopt;
    return out;
}

QString FileCache::pathFor(const QString& url, const QString& fileName) const
{
    QString name = fileName;
    if (name.isEmpty())
        name = QUrl(url).fileName();
    if (name.isEmpty())
        name = QStringLiteral("file");
    const auto safe = sanitizedName(name);
    if (!safe)
        return {};
    // 32 hex digits keep the first 128 bits of the hash. The whole address is hashed, so a changed
    // query string gives another directory.
    const QString key =
        QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    return root_ + QLatin1Char('/') + key + QLatin1Char('/') + *safe;
}

std::optional<QString> FileCache::existing(const QString& url, const QString& fileName) const
{
    const QString path = pathFor(url, fileName);
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return path;
    return std::nullopt;
}

QCoro::Task<QString> FileCache::getSingleFile(QString url, QString fileName, PlainDownloader::Progress onProgress)
{
    const QString path = pathFor(url, fileName);
    if (path.isEmpty())
        throw DownloadError(QStringLiteral("refused file name"));
    // A file already on disk is returned without calling onProgress.
    if (QFileInfo(path).isFile())
        co_return path;
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw DownloadError(QStringLiteral("cannot create the cache directory"));
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Two callers of one address may download side by side: each writes a whole file that
    // replaces the target in one step, so the file is complete whichever lands last.
    co_await downloader_.download(QUrl(url), path, std::move(onProgress));
    co_return path;
}

}  // namespace zorva
