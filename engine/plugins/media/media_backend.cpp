#include "engine/plugins/media/media_backend.h"

#include "engine/engine_project.h"
#include "engine/plugins/media/sound_registry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLibrary>
#include <QThreadPool>

namespace zorva::engine {

namespace {

// How long a build of the plug-in registry under way is waited for (it takes about a second).
constexpr int kRegistryPatienceMs = 10000;

QString libraryPath() { return QDir(engineLibraryDirectory()).filePath(QStringLiteral("zorva_media")); }

}  // namespace

MediaBackendLoader::MediaBackendLoader() : soundRegistry_(std::make_unique<SoundRegistry>()) {}

MediaBackendLoader::~MediaBackendLoader() = default;

MediaBackend* MediaBackendLoader::backend()
{
    if (tried_)
        return backend_;
    tried_ = true;
    // The media framework's first start would otherwise scan every plug-in again beside the build.
    soundRegistry_->awaitBuilt(kRegistryPatienceMs);
    // Never unloaded: players and recorders made by it may live until the program ends.
    QLibrary library(libraryPath());
    library.setLoadHints(QLibrary::PreventUnloadHint);
    auto entry = reinterpret_cast<MediaBackendEntry>(library.resolve(kMediaBackendEntry));
    if (!entry) {
        qWarning().noquote() << "[engine] sound and media devices unavailable:" << library.errorString();
        return nullptr;
    }
    backend_ = entry();
    return backend_;
}

void MediaBackendLoader::loadAside(QObject* context, std::function<void()> then)
{
    if (isMapped()) {
        then();
        return;
    }
    const bool started = aside_ != nullptr;
    if (!started)
        aside_ = std::make_shared<Aside>();
    aside_->waiting.emplace_back(context, std::move(then));
    if (started)
        return;
    QThreadPool::globalInstance()->start([aside = aside_, path = libraryPath()] {
        // Kept mapped by the load `backend()` makes; this one only maps it ahead.
        QLibrary library(path);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        library.load();
        // None once the program is ending.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [aside] {
                aside->mapped = true;
                for (auto& [context, then] : std::exchange(aside->waiting, {}))
                    if (context)
                        then();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace zorva::engine
