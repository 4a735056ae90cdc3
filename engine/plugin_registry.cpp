/*
 * Keeps plugins and their registrars by name, and holds the top-level event delegates and the work
 * put off until the first frame. A registrar is a thin handle: it passes each call to the
 * registry, adding its own name when it stores a plugin.
 */
#include "engine/plugin_registry.h"

#include "engine/plugins/media/media_backend.h"

#include <utility>

namespace zorva::engine {

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) { registry_.store(name_, std::move(plugin)); }

void PluginRegistrar::addTopLevelEventDelegate(TopLevelEventDelegate delegate)
{
    registry_.delegates_.push_back(std::move(delegate));
}

void PluginRegistrar::afterFirstFrame(std::function<void()> work) { registry_.afterFirstFrame(std::move(work)); }

QWidget* PluginRegistrar::view() const { return registry_.view(); }

const QList<QByteArray>& PluginRegistrar::entrypointArguments() const { return registry_.entrypointArguments(); }

const QString& PluginRegistrar::assetsDirectory() const { return registry_.assetsDirectory(); }

MediaBackendLoader& PluginRegistrar::mediaBackend() const { return registry_.mediaBackend(); }

bool PluginRegistry::offerTopLevelEvent(QWidget* window, QEvent* event) const
{
    // Delegates are asked in the order they were added; the first to return true ends the search,
    // and later ones never see the event.
    for (const auto& delegate : delegates_)
        if (delegate(window, event))
            return true;
    return false;
}

void PluginRegistry::afterFirstFrame(std::function<void()> work)
{
    if (firstFrameDrawn_)
        work();
    else
        afterFirstFrame_.push_back(std::move(work));
}

void PluginRegistry::firstFrameDrawn()
{
    if (firstFrameDrawn_)
        return;
    // Set before the queue runs, so work that itself calls afterFirstFrame runs at once instead of
    // joining a queue that is never drained again.
    firstFrameDrawn_ = true;
    for (auto& work : std::exchange(afterFirstFrame_, {}))
        work();
}

PluginRegistry::PluginRegistry() : mediaBackend_(std::make_unique<MediaBackendLoader>()) {}

PluginRegistry::~PluginRegistry() = default;

PluginRegistrar* PluginRegistry::registrarForPlugin(const QString& name)
{
    // Looking up a new name inserts an empty slot, so null marks the first request and the name
    // enters the order once.
    auto& slot = registrars_[name];
    if (!slot) {
        slot = std::make_unique<PluginRegistrar>(*this, name);
        order_.append(name);
    }
    return slot.get();
}

Plugin* PluginRegistry::find(const QString& name) const
{
    auto it = plugins_.find(name);
    return it == plugins_.end() ? nullptr : it->second.get();
}

// Storing under a name already in use replaces and destroys the earlier plugin, so pointers from
// find become invalid.
void PluginRegistry::store(const QString& name, std::unique_ptr<Plugin> plugin) { plugins_[name] = std::move(plugin); }

}  // namespace zorva::engine
