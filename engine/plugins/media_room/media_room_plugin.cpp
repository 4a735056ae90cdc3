/*
 * Registers a media-room plugin with fixed answers, so that callers can look it up and ask for the
 * reason instead of handling an absent plugin.
 */
#include "engine/plugins/media_room/media_room_plugin.h"

#include <memory>

namespace zorva::engine {

namespace {

class DesktopMediaRoom final : public MediaRoomPlugin {
public:
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return QStringLiteral("no media-room stack in this build"); }
};

}  // namespace

void registerMediaRoomPlugin(PluginRegistrar* registrar) { registrar->addPlugin(std::make_unique<DesktopMediaRoom>()); }

}  // namespace zorva::engine
