#include "engine/engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QTimer>
#include <QWidget>

namespace zorva::engine {

std::unique_ptr<Engine> Engine::create(const EngineProject& project, const QString& programDirectory, QString* error)
{
    const QString path = EngineProject::resolve(project.appLibraryPath, programDirectory);
    if (!QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("app library not found: %1").arg(path);
        return nullptr;
    }
    // Picture formats Qt lacks (HEIC) come as image-format plugins beside the engine; Qt loads
    // one when a picture first needs it.
    QCoreApplication::addLibraryPath(QDir(engineLibraryDirectory()).filePath(QStringLiteral("qtplugins")));
    // The library stays loaded for the life of the process: app objects with code in it may
    // outlive the engine by a few event-loop turns. Its functions bind at their first call:
    // binding all of them at load would cost about as much again as loading it.
    QLibrary library(path);
    if (!library.load()) {
        if (error)
            *error = QStringLiteral("cannot load app library %1: %2").arg(path, library.errorString());
        return nullptr;
    }
    const QByteArray symbol = project.entrypoint.isEmpty() ? QByteArray(kAppEntrySymbol) : project.entrypoint;
    auto entry = reinterpret_cast<AppEntryFunction>(library.resolve(symbol.constData()));
    if (!entry) {
        if (error)
            *error = QStringLiteral("app library %1 has no entry point %2").arg(path, QString::fromLatin1(symbol));
        return nullptr;
    }
    auto engine = std::unique_ptr<Engine>(new Engine(project, entry));
    engine->plugins_.setEntrypointArguments(project.entrypointArguments);
    engine->plugins_.setAssetsDirectory(EngineProject::resolve(project.assetsPath, programDirectory));
    return engine;
}

Engine::Engine(EngineProject project, AppEntryFunction entry) : project_(std::move(project)), entry_(entry) {}

Engine::~Engine() = default;

void Engine::run(QWidget* view, const AppContext& frames)
{
    context_.view = view;
    context_.plugins = &plugins_;
    context_.arguments = project_.entrypointArguments;
    context_.addNextFrameCallback = frames.addNextFrameCallback;
    context_.deferFirstFrame = frames.deferFirstFrame;
    context_.allowFirstFrame = frames.allowFirstFrame;
    QTimer::singleShot(0, view, [this] {
        if (ran_)
            return;
        ran_ = true;
        entry_(&context_);
    });
}

}  // namespace zorva::engine
