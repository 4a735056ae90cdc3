#include "engine/plugins/media/media_backend.h"

#include "engine/engine_project.h"
#include "engine/plugins/media/sound_registry.h"

#include <QDebug>
#include <QDir>
#include <QLibrary>

namespace zorva::engine {

namespace {

// How long a build of the plug-in registry under way is waited for (it takes about a second).
constexpr int kRegistryPatienceMs = 10000;

}  // namespace

MediaBackend* MediaBackendLoader::backend()
{
    if (tried_)
        return backend_;
    tried_ = true;
    // The media framework's first start would otherwise scan every plug-in again beside the build.
    SoundRegistry::instance().awaitBuilt(kRegistryPatienceMs);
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
