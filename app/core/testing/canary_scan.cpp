/*
 * Finds a text under a folder by listing the regular files, reading a bounded head of each and
 * keeping those whose head contains the text. The listing gives paths relative to the folder, so
 * the search resolves them against that same folder before it reads.
 */
#include "app/core/testing/canary_scan.h"

#include "app/core/utils/regular_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace zorva::testing {

std::optional<QByteArray> readRegularFileHead(const QString& path, qint64 maxBytes)
{
    RegularFileOptions options;
    options.followLinks = false;
    const OpenedRegularFile opened = openRegularFile(path, options);
    if (!opened.file)
        return std::nullopt;
    QByteArray head = opened.file->read(maxBytes);
    // A failed read also returns an empty array, so the error state tells it from an empty file,
    // which gives an empty head and not none.
    if (opened.file->error() != QFileDevice::NoError)
        return std::nullopt;
    return head;
}

QStringList regularFilesUnder(const QString& folder)
{
    QStringList files;
    // Without FollowSymlinks the walk does not enter a linked folder; System lists FIFOs, sockets
    // and devices, which the lstat below leaves out along with every link.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode))
            files << base.relativeFilePath(path);
    }
    files.sort();
    return files;
}

QStringList filesHolding(const QString& folder, const QByteArray& text, qint64 maxBytes)
{
    QStringList holding;
    const QDir base(folder);
    for (const QString& file : regularFilesUnder(folder)) {
        const std::optional<QByteArray> head = readRegularFileHead(base.filePath(file), maxBytes);
        // A text that begins within maxBytes but ends past it is not found.
        if (head && head->contains(text))
            holding << file;
    }
    return holding;
}

}  // namespace zorva::testing
