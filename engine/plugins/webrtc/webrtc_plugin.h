#pragma once

#include "engine/plugin_registry.h"

#include <QList>
#include <QString>

namespace zorva::engine {

struct MediaDeviceInfo {
    enum class Kind { AudioInput, AudioOutput, VideoInput };
    QString id;
    QString label;
    Kind kind = Kind::AudioInput;
    bool isDefault = false;
    bool operator==(const MediaDeviceInfo&) const = default;
};

// The media devices calls can use, and the one used for sound output. Peer connections themselves
// are not available on the desktop build.
class WebRtcPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "webrtc";

    virtual QList<MediaDeviceInfo> enumerateDevices() const = 0;
    // False when no output device has that id.
    virtual bool selectAudioOutput(const QString& deviceId) = 0;
    virtual QString selectedAudioOutput() const = 0;
};

void registerWebRtcPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
