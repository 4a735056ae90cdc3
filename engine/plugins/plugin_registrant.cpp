#include "engine/plugins/plugin_registrant.h"

#include "engine/plugin_registry.h"

#include <memory>

namespace zorva::engine {

namespace {

// Placeholder registration: each facility gets its own plugin class as the app starts using it.
class InertPlugin : public Plugin {};

void registerInert(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<InertPlugin>());
}

}  // namespace

const std::array<PluginEntry, 21>& shippedPlugins()
{
    static const std::array<PluginEntry, 21> entries = {{
        {"deep_links", registerInert},
        {"audio_player", registerInert},
        {"mdns_discovery", registerInert},
        {"connectivity", registerInert},
        {"file_dialogs", registerInert},
        {"firebase_core", registerInert},
        {"window_backdrop", registerInert},
        {"ble_peripheral", registerInert},
        {"secure_storage", registerInert},
        {"text_to_speech", registerInert},
        {"webrtc", registerInert},
        {"save_to_gallery", registerInert},
        {"media_room", registerInert},
        {"local_auth", registerInert},
        {"permissions", registerInert},
        {"audio_recorder", registerInert},
        {"screen_info", registerInert},
        {"share_sheet", registerInert},
        {"system_tray", registerInert},
        {"url_launcher", registerInert},
        {"window_manager", registerInert},
    }};
    return entries;
}

void registerAllPlugins(PluginRegistry& registry)
{
    for (const auto& entry : shippedPlugins())
        entry.registerWith(registry.registrarForPlugin(QString::fromLatin1(entry.registrarName)));
}

}  // namespace zorva::engine
