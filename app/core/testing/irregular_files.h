#pragma once

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace zorva::testing {

// Plants in `dir` what a file handed in from outside may be instead of a regular file: "fifo.png"
// (a FIFO nobody writes to), "folder.png" (a folder) and "huge.png" (a 4 GB sparse file).
inline bool plantIrregularFiles(const QDir& dir)
{
    if (::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.png"))).constData(), 0600) != 0)
        return false;
    if (!dir.mkdir(QStringLiteral("folder.png")))
        return false;
    QFile huge(dir.filePath(QStringLiteral("huge.png")));
    return huge.open(QIODevice::WriteOnly) && huge.resize(4LL * 1024 * 1024 * 1024);
}

}  // namespace zorva::testing
