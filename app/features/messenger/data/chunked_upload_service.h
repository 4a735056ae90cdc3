#pragma once

#include "app/core/api/cancel_token.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zorva {

class Clock;
class HttpClient;

// Where an uploaded file landed, as the server reports it.
struct ChunkedUploadResult {
    QString fileUrl;
    std::int64_t fileSize = 0;
    QString fileType;  // "document" when the server names none
    QString s3Key;     // empty when the server names none
    std::optional<QString> thumbnailSmallUrl;
    std::optional<QString> thumbnailMediumUrl;
    std::optional<QString> thumbnailLargeUrl;
    std::optional<QString> fileRecordId;

    bool operator==(const ChunkedUploadResult&) const = default;
};

// A failure of the upload itself rather than of a request: the file is missing or cannot be read,
// or the server's plan for the parts does not fit the file.
class UploadError : public std::runtime_error {
public:
    explicit UploadError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Puts a local file into the messenger's file store. Files below 5 MiB go up in one multipart
// request streamed from disk; larger ones in numbered parts of 5 MiB, one part in memory at a
// time, each part tried up to three times (waits of 2 s and 4 s on the clock).
//
// Requests go through the REST client's HTTP object, so its base URL, token, device id, refresh
// and failover apply. Failures reach the caller as they arose: HttpFailure for requests (kind
// Cancel after a cancellation), UploadError, JsonDecodeError for an answer of the wrong shape.
// Cancelling aborts a request in flight at once; a cancelled chunked upload (between parts or
// during one) abandons the server's upload first. The file is closed on every path. UI thread; uploads may run side
// by side.
class ChunkedUploadService {
public:
    static constexpr std::int64_t kPartSize = 5242880;
    static constexpr std::int64_t kChunkedThreshold = 5242880;
    static constexpr int kTriesPerPart = 3;

    ChunkedUploadService(HttpClient& http, Clock& clock);

    // `onProgress` gets the fraction sent, from 0 to 1 (whole parts on the chunked path).
    QCoro::Task<ChunkedUploadResult> upload(QString filePath, QString fileName, std::shared_ptr<CancelToken> cancel,
                                            std::function<void(double)> onProgress);

    // By the text after the last "." of the name, lower-cased; "application/octet-stream" otherwise.
    static QString detectMimeType(const QString& fileName);

private:
    QCoro::Task<ChunkedUploadResult> uploadSingle(QString filePath, QString fileName, std::int64_t size,
                                                  std::shared_ptr<CancelToken> cancel,
                                                  std::function<void(double)> onProgress);
    QCoro::Task<ChunkedUploadResult> uploadChunked(QString filePath, QString fileName, std::int64_t size,
                                                   std::shared_ptr<CancelToken> cancel,
                                                   std::function<void(double)> onProgress);
    QCoro::Task<> abandon(QString uploadId);

    HttpClient& http_;
    Clock& clock_;
};

}  // namespace zorva
