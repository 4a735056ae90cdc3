#include "app/core/storage/box/box_store.h"

#include "app/core/storage/box/box_error.h"

#include "app/core/utils/log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace zorva {

namespace {

// 1 to 100 of [A-Za-z0-9_-]. Checked by hand: a pattern's "$" also matched before a final newline.
void checkName(const QString& name)
{
    constexpr qsizetype kMaxLength = 100;
    const auto allowed = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-';
    };
    if (name.isEmpty() || name.size() > kMaxLength || !std::all_of(name.begin(), name.end(), allowed))
        throw BoxError(QStringLiteral("invalid box name"));
}

bool sameOptions(const BoxOptions& a, const BoxOptions& b)
{
    return a.values == b.values && a.encryptionKey == b.encryptionKey && a.inMemory == b.inMemory
        && a.syncEachWrite == b.syncEachWrite && a.pageCacheKiB == b.pageCacheKiB;
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOwnerOnlyDirectory = kOwnerOnly | QFile::ExeOwner;

// Every file of a box is the owner's alone from its first byte: the main file is made here with
// that mode before SQLite opens it, and SQLite gives the -wal, -shm and -journal files it makes
// the main file's mode. Files an older install left readable by others are narrowed first,
// before SQLite reads or extends them.
void makeBoxFilesOwnerOnly(const QString& path)
{
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        const QString file = path + suffix;
        if (QFile::exists(file) && !QFile::setPermissions(file, kOwnerOnly))
            logHandled(lcBoxStore, QStringLiteral("[BoxStore] a box file keeps wider permissions"));
    }
    if (QFile::exists(path))
        return;
    QFile created(path);
    // Another worker may make the same file at this moment: either way it is made owner-only.
    if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) && !QFile::exists(path))
        throw BoxError(QStringLiteral("cannot create box file: %1").arg(created.errorString()));
}

}  // namespace

BoxStore::~BoxStore()
{
    // A worker may still be opening a box: it is closed here, on the thread that owns the store.
    dropPrefetches();
}

void BoxStore::prefetch(const QList<std::pair<QString, BoxOptions>>& boxes)
{
    // Three workers: the service registry waits for the last of these boxes, and a fourth gained
    // nothing measurable while taking a core the UI thread uses meanwhile.
    constexpr int kWorkers = 3;
    std::vector<Prefetched<std::unique_ptr<Box>>> batches[kWorkers];
    int next = 0;
    QThread* owner = QThread::currentThread();
    for (const auto& [name, options] : boxes) {
        if (open_.count(name) || prefetching_.count(name))
            continue;
        const QString path = options.inMemory ? QString() : pathOf(name);
        Prefetched<std::unique_ptr<Box>> opened([name, path, options, owner]() -> std::unique_ptr<Box> {
            try {
                if (!options.inMemory)
                    makeBoxFilesOwnerOnly(path);
                std::unique_ptr<Box> box(new Box(name, path, options));
                box->moveToThread(owner);
                return box;
            } catch (...) {
                logHandled(lcBoxStore, QStringLiteral("[BoxStore] early open failed; the box opens on first use"));
                // The call that opens it meets the same failure and handles it in its own way.
                return nullptr;
            }
        });
        prefetching_.emplace(name, Prefetch{options, opened});
        batches[next++ % kWorkers].push_back(std::move(opened));
    }
    for (auto& batch : batches) {
        if (batch.empty())
            continue;
        startOffUiThread([batch = std::move(batch)] {
            for (const auto& opened : batch)
                opened.run();
        });
    }
}

void BoxStore::settle(const QString& name) const
{
    auto it = prefetching_.find(name);
    if (it == prefetching_.end())
        return;
    Prefetch prefetch = std::move(it->second);
    prefetching_.erase(it);
    std::unique_ptr<Box> box = prefetch.opened.take();
    if (box && !open_.count(name))
        open_[name] = std::move(box);
}

void BoxStore::dropPrefetches() const
{
    for (const auto& [name, prefetch] : std::exchange(prefetching_, {}))
        prefetch.opened.drop();
}

void BoxStore::useApplicationSupportDirectory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        throw BoxError(QStringLiteral("cannot create the application-support directory"));
    // The directories made here, and the application's own one whenever it was made, are the
    // owner's alone: other users on the machine must not list or read the boxes in them.
    QStringList missing;
    for (QDir up(dir); !up.exists(); up.setPath(QFileInfo(up.path()).path())) {
        missing.prepend(up.path());
        if (up.isRoot())
            break;
    }
    if (!QDir().mkpath(dir))
        throw BoxError(QStringLiteral("cannot create the application-support directory"));
    if (!missing.contains(dir))
        missing.append(dir);
    for (const QString& made : missing) {
        if (!QFile::setPermissions(made, kOwnerOnlyDirectory))
            logHandled(lcBoxStore, QStringLiteral("[BoxStore] a directory keeps wider permissions"));
    }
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
    if (auto it = prefetching_.find(name); it != prefetching_.end()) {
        const bool asPrefetched = sameOptions(it->second.options, options);
        settle(name);
        if (!asPrefetched)
            open_.erase(name);
    }
    if (Box* existing = box(name))
        return *existing;
    const QString path = options.inMemory ? QString() : pathOf(name);
    if (!options.inMemory)
        makeBoxFilesOwnerOnly(path);
    std::unique_ptr<Box> opened(new Box(name, path, options));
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
    settle(name);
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

void BoxStore::closeBox(const QString& name)
{
    settle(name);
    open_.erase(name);
}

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

void BoxStore::closeAll()
{
    dropPrefetches();
    open_.clear();
}

void BoxStore::wipeAllExcept(const QStringList& keep)
{
    std::exception_ptr failure;
    const auto step = [&failure](const auto& run) {
        try {
            run();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    // A box a worker is opening becomes open here, so that it is emptied like the others.
    std::vector<QString> prefetched;
    for (const auto& [name, prefetch] : prefetching_)
        prefetched.push_back(name);
    for (const QString& name : prefetched)
        settle(name);

    for (const auto& [name, box] : open_) {
        if (!keep.contains(name))
            step([&box = *box] { box.clear(); });
        step([&box = *box] { box.dropWriteAheadLog(); });
    }
    if (directory_.isEmpty()) {
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    // Box files of this run's closed boxes and of boxes an earlier version kept, and the logs of a
    // box whose main file is gone.
    const QStringList suffixes = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};
    QStringList names;
    for (const QString& file : QDir(directory_).entryList({QStringLiteral("*.box*")}, QDir::Files | QDir::Hidden)) {
        QString name = file;
        for (const QString& suffix : suffixes)
            if (name.endsWith(suffix))
                name.chop(suffix.size());
        if (!name.endsWith(QLatin1String(".box")))
            continue;
        name.chop(4);
        if (!names.contains(name))
            names << name;
    }
    for (const QString& name : std::as_const(names)) {
        if (keep.contains(name) || open_.count(name))
            continue;
        step([this, &name, &suffixes] {
            const QString path = directory_ + QLatin1Char('/') + name + QStringLiteral(".box");
            for (const QString& suffix : QStringList{QString()} + suffixes) {
                QFile file(path + suffix);
                if (file.exists() && !file.remove())
                    throw BoxError(QStringLiteral("cannot delete box %1: %2").arg(name, file.errorString()));
            }
        });
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace zorva
