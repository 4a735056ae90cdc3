#pragma once

#include "app/core/storage/box/box.h"

#include "app/core/utils/async.h"

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <utility>

namespace zorva {

// The store of named boxes. Every box is a file "<name>.box" in one directory (the
// application-support directory in the app). A box opened once stays open and is found again
// by name. Box names are letters, digits, "_" and "-". Use on one thread only.
//
// Opening a box costs a few milliseconds of file and SQLite work, so boxes that will be opened
// soon can be prefetched: opened on worker threads, all at once, and taken over by the first
// call that names them. What the caller sees does not change: a box whose prefetch failed, or
// that is asked for with other options, is opened by that call as if never prefetched. A call
// never waits for the thread pool's other work: a box no worker has begun yet is opened by the
// call itself, and one being opened is waited for alone.
//
// The app has one, made by setupDependencies and handed by reference to whatever keeps boxes;
// a test makes its own over a temporary directory.
class BoxStore {
public:
    BoxStore() = default;
    explicit BoxStore(QString directory) : directory_(std::move(directory)) {}
    ~BoxStore();
    BoxStore(const BoxStore&) = delete;
    BoxStore& operator=(const BoxStore&) = delete;

    // Points the store at the application-support directory, creating it with its parents.
    // Throws BoxError when the directory cannot be made.
    void useApplicationSupportDirectory();
    void setDirectory(const QString& directory);
    const QString& directory() const { return directory_; }

    // Whether a box of this name has a file on disk (open or not).
    bool boxExists(const QString& name) const;

    // Starts opening these boxes on worker threads and returns at once. Boxes already open or
    // being prefetched are skipped. Needs the directory set.
    void prefetch(const QList<std::pair<QString, BoxOptions>>& boxes);

    // Opens the box, or returns it when it is already open. Throws BoxError when the file cannot
    // be opened as a box (for example a damaged file) or the key is not 32 bytes.
    Box& openBox(const QString& name, const BoxOptions& options = {});
    // As openBox(); a box whose file cannot be opened is deleted and opened again empty (for the
    // caches that may lose their data). A second failure reaches the caller.
    Box& openBoxOrRecreate(const QString& name, const BoxOptions& options = {});
    // The open box of this name, or null.
    Box* box(const QString& name) const;
    bool isBoxOpen(const QString& name) const { return box(name) != nullptr; }
    // The open box of this name; throws BoxError when it is not open.
    Box& openedBox(const QString& name) const;

    void closeBox(const QString& name);
    // Closes the box when open and removes its files. A box without files is no error.
    void deleteBoxFromDisk(const QString& name);
    // Closes every box (tests start over with this).
    void closeAll();

    // Leaves nothing of any box but those named in `keep`: an open box is emptied in place (its
    // holders go on using it) and every other box file in the directory, whoever made it, is
    // deleted with its "-wal", "-shm" and "-journal" files. Every box left, kept ones too, then
    // drops its write-ahead log, so no earlier value stays in a log beside it. Each step runs
    // whatever the one before did; the first failure is thrown once all have run.
    void wipeAllExcept(const QStringList& keep);

    QString pathOf(const QString& name) const;

private:
    struct Prefetch {
        BoxOptions options;
        Prefetched<std::unique_ptr<Box>> opened;  // null when the open failed
    };
    // Takes over the prefetch of this name, if any, and keeps its box when it opened.
    void settle(const QString& name) const;
    // Gives up every prefetch; boxes already opened by workers are closed here.
    void dropPrefetches() const;

    QString directory_;
    mutable std::map<QString, std::unique_ptr<Box>> open_;
    mutable std::map<QString, Prefetch> prefetching_;
};

}  // namespace zorva
