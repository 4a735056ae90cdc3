/*
 * Deletes an account's boxes and cached files, and finds the cache folder that may be emptied.
 * applicationCacheDirectory() answers an empty path when the folder is not the program's own, and
 * wipeAccountFiles() takes an empty path as no cache to empty.
 */
#include "app/core/storage/account_files.h"

#include "app/core/storage/box/box_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <exception>
#include <stdexcept>

namespace zorva {

namespace {

// Removes what the folder holds and keeps the folder. A symbolic link inside is removed, never
// followed.
void emptyDirectory(const QString& directory)
{
    const QFileInfo info(directory);
    if (!info.exists())
        return;
    // Were the folder itself a link, the listing below would delete files wherever it points.
    if (info.isSymLink() || !info.isDir())
        throw std::runtime_error("the cache folder is not a folder of its own");
    // A file that cannot be deleted does not stop the loop; the rest still goes before the throw.
    bool removedAll = true;
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : QDir(directory).entryInfoList(everything)) {
        // isDir() is also true for a link to a folder, so the link test sends it to
        // QFile::remove(), which takes away only the link.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        removedAll = removedAll && removed;
    }
    if (!removedAll)
        throw std::runtime_error("some cached files could not be deleted");
}

}  // namespace

void wipeAccountFiles(BoxStore& boxes, const QStringList& deviceBoxes, const QString& cacheDirectory)
{
    std::exception_ptr failure;
    try {
        boxes.wipeAllExcept(deviceBoxes);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        if (!cacheDirectory.isEmpty())
            emptyDirectory(cacheDirectory);
    } catch (...) {
        // Keeps the box failure if there was one; a cache failure after it is dropped.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QString applicationCacheDirectory()
{
    const QString own = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    const QString shared = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    if (own.isEmpty() || own == QLatin1String(".") || own == shared || own == QDir::cleanPath(QDir::homePath()))
        return {};
    return own;
}

}  // namespace zorva
