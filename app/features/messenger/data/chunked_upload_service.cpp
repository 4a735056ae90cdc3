/*
 * Sends a local file to the server and turns the answer into a ChunkedUploadResult. The size picks
 * the path: one form request, or an init request, numbered part requests and a closing complete
 * request. The init answer names the upload id that the later requests carry, so the order is
 * fixed. The server's upload is deleted when the plan does not fit or a cancellation is noticed in
 * the part loop.
 */
#include "app/features/messenger/data/chunked_upload_service.h"

#include "app/core/api/http_client.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/regular_file.h"
#include "app/core/utils/url_escape.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcUpload, "zorva.messenger.upload")

namespace zorva {

namespace {

// Shared by both paths, because the single request and the complete request are read as the same
// shape. A missing required field throws JsonDecodeError, while the optional ones stay empty.
ChunkedUploadResult resultFrom(const QJsonValue& body)
{
    const JsonReader r = JsonReader::of(body, QStringLiteral("file answer"));
    r.requiredString(QStringLiteral("fileName"));  // must be there; its value is not kept
    ChunkedUploadResult result;
    result.fileUrl = r.requiredString(QStringLiteral("fileUrl"));
    result.fileSize = r.requiredInt(QStringLiteral("fileSize"));
    result.fileType = r.string(QStringLiteral("fileType"), QStringLiteral("document"));
    result.s3Key = r.string(QStringLiteral("s3Key"));
    result.thumbnailSmallUrl = r.optionalString(QStringLiteral("thumbnailSmallUrl"));
    result.thumbnailMediumUrl = r.optionalString(QStringLiteral("thumbnailMediumUrl"));
    result.thumbnailLargeUrl = r.optionalString(QStringLiteral("thumbnailLargeUrl"));
    result.fileRecordId = r.optionalString(QStringLiteral("fileRecordId"));
    return result;
}

std::int64_t partsFor(std::int64_t size)
{
    // Division rounded up: 12,000,000 bytes give 17,242,879 / 5,242,880 = 3 parts, and exactly
    // 5,242,880 bytes give 1. A size of 0 gives 0 parts, but such a file never takes the chunked
    // path.
    return (size + ChunkedUploadService::kPartSize - 1) / ChunkedUploadService::kPartSize;
}

}  // namespace

// Both are kept as references, so the client and the clock must outlive the service and its
// running uploads.
ChunkedUploadService::ChunkedUploadService(HttpClient& http, Clock& clock) : http_(http), clock_(clock) {}

QString ChunkedUploadService::detectMimeType(const QString& fileName)
{
    static const QHash<QString, QString> types{
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
    };
    // Without a dot lastIndexOf gives -1, so mid starts at 0 and the whole name is looked up:
    // "png" is found, "README" falls back. A name ending in a dot gives an empty extension and
    // falls back too.
    const QString extension = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    return types.value(extension, QStringLiteral("application/octet-stream"));
}

QCoro::Task<ChunkedUploadResult> ChunkedUploadService::upload(QString filePath, QString fileName,
                                                              std::shared_ptr<CancelToken> cancel,
                                                              std::function<void(double)> onProgress)
{
    // QFileInfo reports size 0 for a missing file, so it takes the single path, where its
    // existence is checked. The size is taken once here, and the part plan rests on it.
    const std::int64_t size = QFileInfo(filePath).size();
    if (size >= kChunkedThreshold)
        co_return co_await uploadChunked(filePath, fileName, size, cancel, onProgress);
    co_return co_await uploadSingle(filePath, fileName, size, cancel, onProgress);
}

QCoro::Task<ChunkedUploadResult> ChunkedUploadService::uploadSingle(QString filePath, QString fileName,
                                                                    std::int64_t size,
                                                                    std::shared_ptr<CancelToken> cancel,
                                                                    std::function<void(double)> onProgress)
{
    if (!QFileInfo::exists(filePath)) {
        qCInfo(lcUpload).noquote() << "[Upload] File not found: " + filePath;
        throw UploadError(QStringLiteral("File not found: ") + filePath);
    }
    qCInfo(lcUpload).noquote()
        << QStringLiteral("[Upload] Uploading: %1 size=%2 path=%3").arg(fileName).arg(size).arg(filePath);

    MultipartForm form;
    // The form gets the path and no bytes, unlike the part forms below, which carry their bytes in
    // memory.
    form.files.append({QStringLiteral("file"), fileName, {}, filePath, {}});
    HttpRequest request = http_.newRequest("POST", QStringLiteral("/messenger/files"));
    request.body = std::move(form);
    request.cancelToken = cancel;
    // The callback is captured by value because the request outlives this statement. A total of
    // zero or less reports nothing, which also avoids dividing by zero.
    request.onSendProgress = [onProgress](qint64 sent, qint64 total) {
        if (total > 0 && onProgress)
            onProgress(static_cast<double>(sent) / static_cast<double>(total));
    };
    const HttpResponse response = co_await http_.fetch(std::move(request));
    co_return resultFrom(response.data);
}

QCoro::Task<ChunkedUploadResult> ChunkedUploadService::uploadChunked(QString filePath, QString fileName,
                                                                     std::int64_t size,
                                                                     std::shared_ptr<CancelToken> cancel,
                                                                     std::function<void(double)> onProgress)
{
    HttpRequest init = http_.newRequest("POST", QStringLiteral("/messenger/files/init"));
    OrderedJson initBody = OrderedJson::object();
    initBody.set(QStringLiteral("fileName"), fileName)
        .set(QStringLiteral("fileSize"), size)
        .set(QStringLiteral("mimeType"), detectMimeType(fileName));
    init.body = std::move(initBody);
    init.cancelToken = cancel;
    const HttpResponse initResponse = co_await http_.fetch(std::move(init));
    const JsonReader plan = JsonReader::of(initResponse.data, QStringLiteral("upload init answer"));
    const QString uploadId = plan.requiredString(QStringLiteral("uploadId"));
    const std::int64_t totalParts = plan.requiredInt(QStringLiteral("totalParts"));

    // A plan that does not fit the file would read past its end or leave parts behind; give the
    // server's upload up rather than report a truncated file as uploaded.
    if (totalParts != partsFor(size)) {
        qCInfo(lcUpload).noquote()
            << QStringLiteral("[Upload] server planned %1 parts for %2 bytes; abandoned").arg(totalParts).arg(size);
        co_await abandon(uploadId);
        throw UploadError(QStringLiteral("Upload refused: the server expects %1 parts for a file of %2 parts")
                              .arg(totalParts)
                              .arg(partsFor(size)));
    }

    // Finds an unreadable file before the first part is sent. Nothing from this open is kept,
    // since the reader below opens the file again by path for each part.
    if (!openRegularFile(filePath).file)
        throw UploadError(QStringLiteral("Cannot read file: ") + filePath);

    // Part numbers start at 1, both in the requests and in the offset calculation.
    for (std::int64_t part = 1; part <= totalParts; ++part) {
        // Catches a cancellation that came while no request was running, such as from onProgress
        // or during the read. No request has failed at this point, so the failure is built by hand
        // to give callers the same Cancel kind as an aborted request.
        if (cancel && cancel->isCancelled()) {
            co_await abandon(uploadId);
            throw HttpFailure(HttpFailureKind::Cancel,
                              http_.newRequest("POST", QStringLiteral("/messenger/files/chunk")), std::nullopt,
                              QStringLiteral("upload cancelled"));
        }
        const std::int64_t offset = (part - 1) * kPartSize;
        // The last part takes what is left: for 12,000,000 bytes part 3 starts at 10,485,760 and
        // is 1,514,240 long. For an exact multiple of the part size the last part is a full one.
        const std::int64_t length = part == totalParts ? size - offset : kPartSize;
        // Each part is read on a worker, so a slow disk never holds the UI thread; only this
        // part is in memory.
        auto read = [filePath, offset, length]() -> QByteArray {
            // Runs on a worker, so the lambda holds copies and touches no member of the service. A
            // failed open or seek returns no bytes, which the size check after the read turns into
            // an error, as length is at least 1 here.
            const OpenedRegularFile part = openRegularFile(filePath);
            if (!part.file || !part.file->seek(offset))
                return {};
            return part.file->read(length);
        };
        const QByteArray bytes = co_await runOffUiThread(std::move(read));
        // A short read also means the file shrank after its size was taken. Sending it would leave
        // the parts out of step with the size announced at init.
        if (bytes.size() != length)
            throw UploadError(QStringLiteral("Cannot read file: ") + filePath);

        // Has no end condition: it is left by the break after a success or by rethrowing a
        // failure. The bytes are read once and reused for all tries.
        for (int attempt = 1;; ++attempt) {
            // A fresh form for every try.
            MultipartForm form;
            form.fields.append({QStringLiteral("uploadId"), uploadId});
            form.fields.append({QStringLiteral("partNumber"), QString::number(part)});
            form.files.append({QStringLiteral("chunk"), QStringLiteral("chunk_%1").arg(part), {}, {}, bytes});
            HttpRequest request = http_.newRequest("POST", QStringLiteral("/messenger/files/chunk"));
            request.body = std::move(form);
            request.cancelToken = cancel;
            // C++ does not allow co_await inside a catch block. The exception is therefore stored,
            // and the abandoning and waiting happen after the handler.
            std::exception_ptr failure;
            try {
                co_await http_.fetch(std::move(request));
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure)
                break;
            // Tested before the try count, so a cancellation during the last try abandons the
            // upload as well, and a cancelled part is never retried.
            if (cancel && cancel->isCancelled()) {
                // Cancelled while the part was in flight: the server's upload is given up too.
                co_await abandon(uploadId);
                std::rethrow_exception(failure);
            }
            if (attempt >= kTriesPerPart)
                std::rethrow_exception(failure);
            qCInfo(lcUpload).noquote()
                << QStringLiteral("[Upload] part %1 failed (try %2), retrying").arg(part).arg(attempt);
            // Waits 2 s after the first try and 4 s after the second. The third failure is
            // rethrown above, so no other attempt number gets here while kTriesPerPart is 3; a
            // higher limit would repeat the 4 s wait.
            const std::chrono::seconds backOff = attempt == 1 ? std::chrono::seconds(2) : std::chrono::seconds(4);
            co_await clock_.sleep(backOff);
        }
        // Counts accepted parts, so failed tries report nothing. With three parts the values are
        // 1/3, 2/3 and 1, and the 1 arrives before the complete request is sent.
        if (onProgress)
            onProgress(static_cast<double>(part) / static_cast<double>(totalParts));
    }
    HttpRequest complete = http_.newRequest("POST", QStringLiteral("/messenger/files/complete"));
    OrderedJson completeBody = OrderedJson::object();
    completeBody.set(QStringLiteral("uploadId"), uploadId);
    complete.body = std::move(completeBody);
    complete.cancelToken = cancel;
    const HttpResponse done = co_await http_.fetch(std::move(complete));
    co_return resultFrom(done.data);
}

QCoro::Task<> ChunkedUploadService::abandon(QString uploadId)
{
    // Failures are logged and swallowed, so the caller can go on to throw the error that made it
    // give up. The request carries no cancel token, since an already cancelled one would stop the
    // cleanup too.
    try {
        co_await http_.fetch(
            http_.newRequest("DELETE", QStringLiteral("/messenger/files/") + escapePathSegment(uploadId)));
    } catch (const std::exception& e) {
        qCInfo(lcUpload).noquote() << "[Upload] abandoning the upload failed:" << e.what();
    }
}

}  // namespace zorva
