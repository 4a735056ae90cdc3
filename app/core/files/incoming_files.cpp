/*
 * Checks and reads files handed in from outside, with every open going through `openRegularFile`
 * and a size bound. Plain functions do the blocking work, and the coroutines run them off the UI
 * thread; the verdict and byte readers also race them against a time limit. Failures come back as
 * an `IncomingFileProblem` or a null picture.
 */
#include "app/core/files/incoming_files.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"

#include <QDir>
#include <QImageReader>
#include <QLoggingCategory>

namespace zorva::incoming_files {

namespace {

Q_LOGGING_CATEGORY(lcIncoming, "zorva.files.incoming")

const QString kTag = QStringLiteral("[IncomingFiles]");

// The switch has no default, so a compiler can warn when a new problem is left unmapped; the
// return after it covers values outside the enum.
IncomingFileProblem problemOf(RegularFileProblem problem)
{
    switch (problem) {
    case RegularFileProblem::None: return IncomingFileProblem::None;
    case RegularFileProblem::Missing: return IncomingFileProblem::Missing;
    case RegularFileProblem::NotRegular: return IncomingFileProblem::NotRegular;
    case RegularFileProblem::Unreadable: return IncomingFileProblem::Unreadable;
    case RegularFileProblem::TooLarge: return IncomingFileProblem::TooLarge;
    }
    return IncomingFileProblem::Missing;
}

OpenedRegularFile openBounded(const QString& path, qint64 maxBytes)
{
    RegularFileOptions options;
    options.maxBytes = maxBytes;
    return openRegularFile(path, options);
}

}  // namespace

IncomingFile inspect(const QString& path, qint64 maxBytes)
{
    IncomingFile file;
    // An empty path stays empty, because `QDir` would take it for the current directory.
    file.path = path.isEmpty() ? path : QDir::cleanPath(QDir(path).absolutePath());
    const OpenedRegularFile opened = openBounded(file.path, maxBytes);
    file.size = opened.size;
    file.problem = problemOf(opened.problem);
    return file;
}

QCoro::Task<std::vector<IncomingFile>> inspectAll(QStringList paths, Clock& clock, qint64 maxBytes)
{
    std::vector<IncomingFile> verdicts;
    if (paths.isEmpty())
        co_return verdicts;
    auto look = [paths, maxBytes] {
        std::vector<IncomingFile> found;
        for (const QString& path : paths)
            found.push_back(inspect(path, maxBytes));
        return found;
    };
    // The limit covers the whole batch, so one stalled path turns every file into TimedOut, even
    // those already inspected.
    std::optional<std::vector<IncomingFile>> inTime =
        co_await withTimeout(runOffUiThread(std::move(look)), clock, kTimeLimit, kTag);
    if (inTime)
        co_return std::move(*inTime);
    qCWarning(lcIncoming).noquote() << kTag << "the file system did not answer in time for" << paths.size()
                                    << "file(s)";
    for (const QString& path : std::as_const(paths))
        verdicts.push_back(IncomingFile{path, 0, IncomingFileProblem::TimedOut});
    co_return verdicts;
}

QImage readPicture(const QString& path, QSize cover)
{
    const OpenedRegularFile opened = openBounded(path, kPictureBytesLimit);
    if (!opened.file)
        return {};
    // Reads from the handle that passed the check rather than opening the path again. The reader
    // only borrows it, so `opened` must outlive the reader.
    QImageReader reader(opened.file.get());
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Expanding fills the whole cover: 4000x2000 for a 100x100 cover becomes 200x100, leaving the
    // caller to crop.
    if (size.isValid() && !cover.isEmpty() && (size.width() > cover.width() || size.height() > cover.height()))
        reader.setScaledSize(size.scaled(cover, Qt::KeepAspectRatioByExpanding));
    QImage picture = reader.read();
    if (picture.isNull())
        qCDebug(lcIncoming).noquote() << kTag << "no picture read:" << reader.errorString();
    return picture;
}

QCoro::Task<QImage> loadPicture(QString path, QSize cover)
{
    auto read = [path, cover] { return readPicture(path, cover); };
    QImage picture = co_await runOffUiThread(std::move(read));
    co_return picture;
}

// Unlike `inspect`, this needs a `maxBytes` of zero or more; a negative one does not mean "any
// size" here.
QCoro::Task<ReadFile> readAll(QString path, qint64 maxBytes, Clock& clock)
{
    auto read = [path, maxBytes] {
        ReadFile result;
        const OpenedRegularFile opened = openBounded(path, maxBytes);
        result.problem = problemOf(opened.problem);
        if (!opened.file)
            return result;
        // One more byte than allowed tells a file that grew since it was measured.
        QByteArray bytes = opened.file->read(maxBytes + 1);
        // With a limit of 10, a file that has grown to 15 yields 11 bytes and is refused, not
        // silently cut. Bytes are set only on success.
        if (opened.file->error() != QFileDevice::NoError)
            result.problem = IncomingFileProblem::Unreadable;
        else if (bytes.size() > maxBytes)
            result.problem = IncomingFileProblem::TooLarge;
        else
            result.bytes = std::move(bytes);
        return result;
    };
    std::optional<ReadFile> inTime = co_await withTimeout(runOffUiThread(std::move(read)), clock, kTimeLimit, kTag);
    if (inTime)
        co_return std::move(*inTime);
    co_return ReadFile{std::nullopt, IncomingFileProblem::TimedOut};
}

}  // namespace zorva::incoming_files
