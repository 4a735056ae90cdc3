#pragma once

#include "engine/plugin_registry.h"

#include <QString>

namespace zorva::engine {

// The native side of the media-room (LiveKit) client: hardware audio and video for rooms. No media
// stack is linked into the desktop build, so it reports itself unavailable; the call screens use
// the app's own room-client interface.
class MediaRoomPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "media_room";

    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;
};

void registerMediaRoomPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
