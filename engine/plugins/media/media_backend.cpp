#include "engine/plugins/media/media_backend.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace zorva::engine {

namespace {

// The directory of the engine library itself: the backend is built and shipped beside it.
QString engineDirectory()
{
#if defined(Q_OS_UNIX)
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&engineDirectory), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return QCoreApplication::applicationDirPath();
}

}  // namespace

MediaBackend* MediaBackendLoader::backend()
{
    if (tried_)
        return backend_;
    tried_ = true;
    // Never unloaded: players and recorders made by it may live until the program ends.
    QLibrary library(QDir(engineDirectory()).filePath(QStringLiteral("zorva_media")));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    auto entry = reinterpret_cast<MediaBackendEntry>(library.resolve(kMediaBackendEntry));
    if (!entry) {
        qWarning().noquote() << "[engine] sound and media devices unavailable:" << library.errorString();
        return nullptr;
    }
    backend_ = entry();
    return backend_;
}

}  // namespace zorva::engine
