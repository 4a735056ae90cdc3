#pragma once

#include "engine/app_entry.h"
#include "engine/engine_project.h"
#include "engine/plugin_registry.h"

#include <QString>

#include <memory>

class QWidget;

namespace zorva::engine {

// Runs the app library of a project. Creating an engine loads the library and finds its entry
// point; `run` calls the entry point on the next turn of the event loop, so that the plugins
// registered right after creation are in place before any app code runs.
class Engine {
public:
    // Null with `error` set when the app library is missing, cannot be loaded or has no entry point.
    static std::unique_ptr<Engine> create(const EngineProject& project, const QString& programDirectory,
                                          QString* error);
    ~Engine();

    PluginRegistry& plugins() { return plugins_; }
    const EngineProject& project() const { return project_; }

    // `frames` supplies the context's next-frame, defer and allow operations.
    void run(QWidget* view, const AppContext& frames);
    bool hasRun() const { return ran_; }

private:
    Engine(EngineProject project, AppEntryFunction entry);

    EngineProject project_;
    AppEntryFunction entry_;
    PluginRegistry plugins_;
    AppContext context_;
    bool ran_ = false;
};

}  // namespace zorva::engine
