/*
 * Writes short-lived files into one directory kept to its owner. The write method turns the name
 * into a path with pathOf, which touches no disk, then runs ensureDirectory on each call, and
 * after that lets QSaveFile replace the target. Failures travel back as false or an empty path,
 * with a reason put in error when the caller passed one.
 */
#include "app/core/utils/private_temp_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <unistd.h>

namespace zorva {

namespace {

constexpr QFileDevice::Permissions kOwnerOnlyDirectory = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kOwnerOnlyFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

}  // namespace

PrivateTempFiles::PrivateTempFiles(QString root) : root_(std::move(root))
{
    if (root_.isEmpty())
        root_ = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tmp");
    // Made absolute once, so a later change of the working directory does not move it, and cleaned
    // of a trailing slash, which would make the link check look at the link's target.
    root_ = QDir::cleanPath(QDir(root_).absolutePath());
}

bool PrivateTempFiles::ensureDirectory(QString* error) const
{
    QFileInfo info(root_);
    // Comes before exists, which follows links and answers false for a dangling one.
    if (info.isSymLink())
        return fail(error, QStringLiteral("the temporary directory is a symbolic link"));
    if (!info.exists() && !QDir().mkpath(root_))
        return fail(error, QStringLiteral("cannot create the temporary directory"));
    // QFileInfo caches what it read, so the state from before mkpath has to be dropped.
    info.refresh();
    if (!info.isDir())
        return fail(error, QStringLiteral("the temporary directory is not a directory"));
#ifdef Q_OS_UNIX
    if (info.ownerId() != uint(::getuid()))
        return fail(error, QStringLiteral("the temporary directory belongs to another user"));
#endif
    // Modes that are too wide or too narrow are both corrected: 0755 fails the first test, 0500
    // the second.
    if ((info.permissions() & ~kOwnerOnlyDirectory) != 0
        || (info.permissions() & kOwnerOnlyDirectory) != kOwnerOnlyDirectory) {
        if (!QFile::setPermissions(root_, kOwnerOnlyDirectory))
            return fail(error, QStringLiteral("cannot make the temporary directory private"));
    }
    return true;
}

QString PrivateTempFiles::pathOf(const QString& name) const
{
    return isPlainName(name) ? root_ + QLatin1Char('/') + name : QString();
}

QString PrivateTempFiles::write(const QString& name, const QByteArray& bytes, QString* error) const
{
    const QString path = pathOf(name);
    if (path.isEmpty()) {
        fail(error, QStringLiteral("not a plain file name"));
        return {};
    }
    if (!ensureDirectory(error))
        return {};
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(error, file.errorString());
        return {};
    }
    file.setPermissions(kOwnerOnlyFile);
    // A short write stops before commit, so the old file stays in place.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        fail(error, file.errorString());
        file.cancelWriting();
        return {};
    }
    return path;
}

}  // namespace zorva
