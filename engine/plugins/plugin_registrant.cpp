/*
 * Pairs each shipped plugin's registrar name with the function that registers it, and walks that
 * table to fill a registry. For every entry the registry is asked for the registrar of that name,
 * and the function runs only if no plugin is found under it yet. The table is constant and shared
 * by all callers; what has been registered is known to the registry alone, so each registry gets
 * plugins of its own.
 */
#include "engine/plugins/plugin_registrant.h"

#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/ble_peripheral/ble_peripheral_plugin.h"
#include "engine/plugins/connectivity/connectivity_plugin.h"
#include "engine/plugins/deep_links/deep_links_plugin.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/firebase_core/firebase_core_plugin.h"
#include "engine/plugins/local_auth/local_auth_plugin.h"
#include "engine/plugins/mdns_discovery/mdns_discovery_plugin.h"
#include "engine/plugins/media/video_media.h"
#include "engine/plugins/media_room/media_room_plugin.h"
#include "engine/plugins/permissions/permissions_plugin.h"
#include "engine/plugins/save_to_gallery/save_to_gallery_plugin.h"
#include "engine/plugins/screen_info/screen_info_plugin.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"
#include "engine/plugins/share_sheet/share_sheet_plugin.h"
#include "engine/plugins/system_tray/system_tray_plugin.h"
#include "engine/plugins/text_to_speech/text_to_speech_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"
#include "engine/plugins/webrtc/webrtc_plugin.h"
#include "engine/plugins/window_backdrop/window_backdrop_plugin.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <memory>

namespace zorva::engine {

// Building the table takes only names and function addresses; no plugin is made until its function
// is called. The count 22 stands in the header, in this signature and in the table's type, and has
// to change in all of them when a plugin is added. A surplus entry does not compile, but a missing
// one does, leaving a null name and a null function at the end for `registerAllPlugins` to run
// into.
const std::array<PluginEntry, 22>& shippedPlugins()
{
    // The registration order is fixed; it is not the order of these names.
    static const std::array<PluginEntry, 22> entries = {{
        {DeepLinksPlugin::kRegistrarName, registerDeepLinksPlugin},
        {AudioPlayerPlugin::kRegistrarName, registerAudioPlayerPlugin},
        {MdnsDiscoveryPlugin::kRegistrarName, registerMdnsDiscoveryPlugin},
        {ConnectivityPlugin::kRegistrarName, registerConnectivityPlugin},
        {FileDialogsPlugin::kRegistrarName, registerFileDialogsPlugin},
        {FirebaseCorePlugin::kRegistrarName, registerFirebaseCorePlugin},
        {WindowBackdropPlugin::kRegistrarName, registerWindowBackdropPlugin},
        {BlePeripheralPlugin::kRegistrarName, registerBlePeripheralPlugin},
        {SecureStoragePlugin::kRegistrarName, registerSecureStoragePlugin},
        {TextToSpeechPlugin::kRegistrarName, registerTextToSpeechPlugin},
        {WebRtcPlugin::kRegistrarName, registerWebRtcPlugin},
        {SaveToGalleryPlugin::kRegistrarName, registerSaveToGalleryPlugin},
        {MediaRoomPlugin::kRegistrarName, registerMediaRoomPlugin},
        {LocalAuthPlugin::kRegistrarName, registerLocalAuthPlugin},
        {PermissionsPlugin::kRegistrarName, registerPermissionsPlugin},
        {AudioRecorderPlugin::kRegistrarName, registerAudioRecorderPlugin},
        {VideoMediaPlugin::kRegistrarName, registerVideoMediaPlugin},
        {ScreenInfoPlugin::kRegistrarName, registerScreenInfoPlugin},
        {ShareSheetPlugin::kRegistrarName, registerShareSheetPlugin},
        {SystemTrayPlugin::kRegistrarName, registerSystemTrayPlugin},
        {UrlLauncherPlugin::kRegistrarName, registerUrlLauncherPlugin},
        {WindowManagerPlugin::kRegistrarName, registerWindowManagerPlugin},
    }};
    return entries;
}

void registerAllPlugins(PluginRegistry& registry)
{
    for (const auto& entry : shippedPlugins()) {
        // The registrar is fetched even for a plugin that is already there, because its name is
        // the key of the lookup below. On a second pass over the same registry each lookup
        // succeeds, so the plugins of the first pass stay, along with pointers to them.
        PluginRegistrar* registrar = registry.registrarForPlugin(QString::fromLatin1(entry.registrarName));
        // Each plugin is registered once per engine.
        if (!registry.find(registrar->name()))
            entry.registerWith(registrar);
    }
}

}  // namespace zorva::engine
