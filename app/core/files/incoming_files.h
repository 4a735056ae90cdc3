#pragma once

#include "app/core/utils/regular_file.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace zorva {

class Clock;

// What keeps a file handed to the app (on the command line or by a later program, dropped, pasted,
// picked in a dialog, shared) from being taken.
enum class IncomingFileProblem {
    None,
    Missing,
    NotRegular,  // a folder, FIFO, socket or device
    Unreadable,
    TooLarge,
    TimedOut,  // the file system did not answer in time
};

struct IncomingFile {
    QString path;
    qint64 size = 0;
    IncomingFileProblem problem = IncomingFileProblem::None;

    bool accepted() const { return problem == IncomingFileProblem::None; }
    bool operator==(const IncomingFile&) const = default;
};

// The one way a file from outside comes in: only regular files are taken, every look at the disk
// runs off the UI thread, a caller waits at most kTimeLimit for the verdict, and nothing is read
// into memory beyond a bound. The statics marked "any thread" are the workers' halves; the
// coroutines are for the UI thread and never block it.
namespace incoming_files {

inline constexpr std::chrono::milliseconds kTimeLimit{5000};
// The largest file read whole to show a picture (a preview, an avatar): far above any photo.
inline constexpr qint64 kPictureBytesLimit = 64LL * 1024 * 1024;

// Whether `path` is a regular file this user can read, no larger than `maxBytes` (below zero: any
// size). Any thread; opens nothing but a regular file and waits for no FIFO.
IncomingFile inspect(const QString& path, qint64 maxBytes = -1);

// inspect() for each path, in order, on a worker; a file whose verdict is not in within
// kTimeLimit of `clock` counts as TimedOut.
QCoro::Task<std::vector<IncomingFile>> inspectAll(QStringList paths, Clock& clock, qint64 maxBytes = -1);

// The picture in the regular file at `path`, scaled down to cover `cover` (an empty size keeps its
// own), turned as its metadata says; a null image for anything that is not a picture file of at
// most kPictureBytesLimit. Any thread.
QImage readPicture(const QString& path, QSize cover = {});

// readPicture() on a worker. Nobody waits on it but the caller's paint, so it has no time limit.
QCoro::Task<QImage> loadPicture(QString path, QSize cover = {});

// The bytes of the regular file at `path` when it holds at most `maxBytes`, read on a worker
// within kTimeLimit of `clock`; otherwise none, and why in `problem`.
struct ReadFile {
    std::optional<QByteArray> bytes;
    IncomingFileProblem problem = IncomingFileProblem::None;
};
QCoro::Task<ReadFile> readAll(QString path, qint64 maxBytes, Clock& clock);

}  // namespace incoming_files

}  // namespace zorva
