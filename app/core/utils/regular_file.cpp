/*
 * Opens a path for reading if it names a regular file, and otherwise reports why not. It looks at
 * the path, opens it, then looks again through the descriptor, so a file swapped in between is
 * noticed. Each early return leaves the result without a file; success hands over an open QFile
 * together with the size.
 */
#include "app/core/utils/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorva {

namespace {

RegularFileProblem problemOf(int error)
{
    // Other errors, ENOENT among them, count as missing.
    return error == EACCES || error == EPERM ? RegularFileProblem::Unreadable : RegularFileProblem::Missing;
}

}  // namespace

OpenedRegularFile openRegularFile(const QString& path, RegularFileOptions options)
{
    OpenedRegularFile opened;
    if (path.isEmpty())
        return opened;
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    const int looked = options.followLinks ? ::stat(name.constData(), &before) : ::lstat(name.constData(), &before);
    if (looked != 0) {
        opened.problem = problemOf(errno);
        return opened;
    }
    // A followed link is reported as its target, so this can be true just after lstat.
    if (S_ISLNK(before.st_mode))
        return opened;  // Missing: a link, not followed
    if (!S_ISREG(before.st_mode)) {
        opened.problem = RegularFileProblem::NotRegular;
        return opened;
    }
    // Non-blocking, so a FIFO put there since the look above answers at once instead of waiting.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!options.followLinks)
        flags |= O_NOFOLLOW;
    const int fd = ::open(name.constData(), flags);
    if (fd < 0) {
        opened.problem = errno == ELOOP ? RegularFileProblem::Missing : problemOf(errno);
        return opened;
    }
    struct stat info {};
    // The same device and inode as before the open mean the same file; a replacement is refused
    // even if it is regular.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != before.st_dev
        || info.st_ino != before.st_ino) {
        ::close(fd);
        opened.problem = RegularFileProblem::NotRegular;
        return opened;
    }
    opened.size = qint64(info.st_size);
    // A negative limit means none. A file of exactly maxBytes passes, and size stays set when the
    // answer is TooLarge.
    if (options.maxBytes >= 0 && opened.size > options.maxBytes) {
        ::close(fd);
        opened.problem = RegularFileProblem::TooLarge;
        return opened;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    file->setFileName(path);
    // Once this succeeds the QFile closes the descriptor; the failure branch has to do it by hand.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        opened.problem = RegularFileProblem::Unreadable;
        return opened;
    }
    opened.file = std::move(file);
    opened.problem = RegularFileProblem::None;
    return opened;
}

}  // namespace zorva
