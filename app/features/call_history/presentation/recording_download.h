#pragma once

#include "app/core/utils/private_temp_files.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>

namespace zorva {

class PlainDownloader;

// Where downloaded recordings go and how they are fetched: the plain downloader (no base URL, no
// token, no device id, no retries), the app's private temporary directory, and the present time
// that names each file.
struct RecordingDownloads {
    PlainDownloader* downloader = nullptr;
    PrivateTempFiles files;
    std::function<std::int64_t()> nowMs;
};

// Downloads the recording at `url` into the private temporary directory, streamed to disk, and
// answers the file's path. Only http and https addresses are fetched; throws DownloadError.
// Nothing removes the file later.
QCoro::Task<QString> downloadToTemp(const RecordingDownloads& downloads, QString url);

// The name a downloaded recording is offered under: its temporary name without the time prefix.
QString recordingSaveName(const QString& tempPath);

// "Download failed: " and what went wrong, for the transient bar.
QString downloadFailureText(const std::exception_ptr& error);

}  // namespace zorva
