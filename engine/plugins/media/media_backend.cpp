#include "engine/plugins/media/media_backend.h"

#include "engine/engine_project.h"

#include <QDebug>
#include <QDir>
#include <QLibrary>

namespace zorva::engine {

MediaBackend* MediaBackendLoader::backend()
{
    if (tried_)
        return backend_;
    tried_ = true;
    // Never unloaded: players and recorders made by it may live until the program ends.
    QLibrary library(QDir(engineLibraryDirectory()).filePath(QStringLiteral("zorva_media")));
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
