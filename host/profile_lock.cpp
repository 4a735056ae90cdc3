/*
 * Claims a profile folder for one process. On Unix, acquire() has makeDirectory() create and check
 * the folder, opens the lock file in it, checks that file through its descriptor and only then
 * asks for the lock, without waiting. The lock lives in fd_, or in fallback_ where there is no
 * flock, until the destructor gives it up. A failure leaves its reason in error_; finding another
 * holder does not, as that is an ordinary answer.
 */
#include "host/profile_lock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zorva::host {

// Cleaning also drops a trailing slash, with which lstat in makeDirectory() would follow a
// symbolic link.
ProfileLock::ProfileLock(QString profileDirectory) : directory_(QDir::cleanPath(std::move(profileDirectory))) {}

ProfileLock::~ProfileLock()
{
#if defined(Q_OS_UNIX)
    if (fd_ >= 0)
        ::close(fd_);  // releases the lock; the file stays for the next program
#endif
}

bool ProfileLock::makeDirectory()
{
    // A path such as "./" is cleaned to ".", which would turn the working directory into the
    // profile.
    if (directory_.isEmpty() || directory_ == QLatin1String(".")) {
        error_ = QStringLiteral("no profile folder");
        return false;
    }
    if (!QDir().mkpath(directory_)) {
        error_ = QStringLiteral("cannot create the profile folder %1").arg(directory_);
        return false;
    }
#if defined(Q_OS_UNIX)
    struct stat info = {};
    // lstat looks at the path itself, so a symbolic link to a folder is refused as well.
    if (::lstat(QFile::encodeName(directory_).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error_ = QStringLiteral("the profile folder %1 is not a folder").arg(directory_);
        return false;
    }
    if (info.st_uid != ::getuid()) {
        error_ = QStringLiteral("the profile folder %1 belongs to another user").arg(directory_);
        return false;
    }
    // The stores in it are the user's alone; others may not even list them.
    if ((info.st_mode & 0777) != 0700 && ::chmod(QFile::encodeName(directory_).constData(), 0700) != 0) {
        error_ = QStringLiteral("cannot close the profile folder %1 to other users").arg(directory_);
        return false;
    }
#endif
    return true;
}

ProfileLock::Result ProfileLock::acquire()
{
    if (!makeDirectory())
        return Result::Failed;
    const QString path = directory_ + QLatin1Char('/') + QString::fromLatin1(kFileName);
#if defined(Q_OS_UNIX)
    // Locking again through a new descriptor would conflict with the lock this object holds and
    // report HeldByAnother.
    if (fd_ >= 0)
        return Result::Acquired;
    // O_CREAT without O_EXCL takes over the file an earlier program left behind; its presence
    // alone does not mean the profile is in use.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ =
            QStringLiteral("cannot open the lock file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return Result::Failed;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        error_ = QStringLiteral("the lock file %1 is not this user's").arg(path);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close() may change errno, so the reason is kept first.
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK)
            return Result::HeldByAnother;
        error_ = QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(why)));
        return Result::Failed;
    }
    fd_ = fd;
    return Result::Acquired;
#else
    if (fallback_ && fallback_->isLocked())
        return Result::Acquired;
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);  // only a lock whose process is gone is stale
    if (lock->tryLock(0)) {
        fallback_ = std::move(lock);
        return Result::Acquired;
    }
    if (lock->error() == QLockFile::LockFailedError)
        return Result::HeldByAnother;
    error_ = QStringLiteral("cannot lock %1").arg(path);
    return Result::Failed;
#endif
}

}  // namespace zorva::host
