#include "app/core/storage/box/box_store.h"

#include "app/core/storage/box/box_error.h"

#include "app/core/utils/log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace zorva {

namespace {

void checkName(const QString& name)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_-]{1,100}$"));
    if (!valid.match(name).hasMatch())
        throw BoxError(QStringLiteral("invalid box name"));
}

}  // namespace

void BoxStore::useApplicationSupportDirectory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        throw BoxError(QStringLiteral("cannot create the application-support directory"));
    setDirectory(dir);
}

void BoxStore::setDirectory(const QString& directory) { directory_ = directory; }

QString BoxStore::pathOf(const QString& name) const
{
    checkName(name);
    if (directory_.isEmpty())
        throw BoxError(QStringLiteral("box store has no directory"));
    return directory_ + QLatin1Char('/') + name + QStringLiteral(".box");
}

bool BoxStore::boxExists(const QString& name) const { return QFile::exists(pathOf(name)); }

Box& BoxStore::openBox(const QString& name, const BoxOptions& options)
{
    if (Box* existing = box(name))
        return *existing;
    const QString path = options.inMemory ? QString() : pathOf(name);
    std::unique_ptr<Box> opened(new Box(name, path, options));
    if (!options.inMemory)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    Box& ref = *opened;
    open_[name] = std::move(opened);
    return ref;
}

Box& BoxStore::openBoxOrRecreate(const QString& name, const BoxOptions& options)
{
    try {
        return openBox(name, options);
    } catch (const BoxError& error) {
        qCWarning(lcBoxStore).noquote() << "[BoxStore] box" << name
                                        << "unreadable, starting it empty:" << error.message();
        deleteBoxFromDisk(name);
        return openBox(name, options);
    }
}

Box* BoxStore::box(const QString& name) const
{
    auto it = open_.find(name);
    return it == open_.end() ? nullptr : it->second.get();
}

Box& BoxStore::openedBox(const QString& name) const
{
    Box* found = box(name);
    if (!found)
        throw BoxError(QStringLiteral("box %1 is not open").arg(name));
    return *found;
}

void BoxStore::closeBox(const QString& name) { open_.erase(name); }

void BoxStore::deleteBoxFromDisk(const QString& name)
{
    const QString path = pathOf(name);
    closeBox(name);
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        QFile file(path + suffix);
        if (file.exists() && !file.remove())
            throw BoxError(QStringLiteral("cannot delete box %1: %2").arg(name, file.errorString()));
    }
}

void BoxStore::closeAll() { open_.clear(); }

}  // namespace zorva
