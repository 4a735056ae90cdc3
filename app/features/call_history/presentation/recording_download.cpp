/*
 * Fetches a call recording to a temporary file and makes the texts shown about it. downloadToTemp
 * returns the path once the transfer is awaited, recordingSaveName turns that path into a name for
 * the user, and downloadFailureText words whatever was thrown on the way.
 */
#include "app/features/call_history/presentation/recording_download.h"

#include "app/core/api/api_exception.h"
#include "app/core/files/plain_downloader.h"
#include "app/features/call_history/presentation/call_history_labels.h"

#include <QFileInfo>
#include <QUrl>

namespace zorva {

QCoro::Task<QString> downloadToTemp(const RecordingDownloads& downloads, QString url)
{
    const QUrl address(url);
    if (!PlainDownloader::isAllowed(address))
        throw DownloadError(QStringLiteral("refused address scheme \"%1\"").arg(address.scheme()));
    QString error;
    if (!downloads.files.ensureDirectory(&error))
        throw DownloadError(error);
    const std::int64_t now = downloads.nowMs ? downloads.nowMs() : 0;
    const QString path = downloads.files.pathOf(call_labels::recordingFileName(address, now));
    if (path.isEmpty())
        throw DownloadError(QStringLiteral("no file name for the recording"));
    PlainDownloader* downloader = downloads.downloader;
    co_await downloader->download(address, path);
    co_return path;
}

QString recordingSaveName(const QString& tempPath)
{
    // "zorva_rec_<ms>_<name>": the name after the third underscore.
    const QString name = QFileInfo(tempPath).fileName();
    // Sections count from 0 and the rest keeps its own underscores: "zorva_rec_17_a_b.mp3" gives
    // "a_b.mp3". With fewer than three underscores the section is empty and the whole name is
    // used.
    const QString rest = name.section(QLatin1Char('_'), 3);
    return rest.isEmpty() ? name : rest;
}

QString downloadFailureText(const std::exception_ptr& error)
{
    QString why;
    try {
        // Needs a non-null pointer.
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        why = e.toString();
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    } catch (...) {
        why = QStringLiteral("unknown error");
    }
    return QStringLiteral("Download failed: ") + why;
}

}  // namespace zorva
