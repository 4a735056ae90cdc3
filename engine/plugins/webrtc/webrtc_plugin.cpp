/*
 * Forwards each device question to an inner WebRtcPlugin that the media backend makes when first
 * needed, and gives an empty or false answer while there is none.
 */
#include "engine/plugins/webrtc/webrtc_plugin.h"

#include "engine/plugins/media/media_backend.h"

#include <memory>

namespace zorva::engine {

namespace {

// The device list comes from the media library, loaded at the first question. Without it there
// are no devices.
class LazyWebRtc final : public WebRtcPlugin {
public:
    explicit LazyWebRtc(MediaBackendLoader& media) : media_(media) {}
    QList<MediaDeviceInfo> enumerateDevices() const override
    {
        WebRtcPlugin* inner = backend();
        return inner ? inner->enumerateDevices() : QList<MediaDeviceInfo>{};
    }
    bool selectAudioOutput(const QString& deviceId) override
    {
        WebRtcPlugin* inner = backend();
        return inner && inner->selectAudioOutput(deviceId);
    }
    QString selectedAudioOutput() const override
    {
        WebRtcPlugin* inner = backend();
        return inner ? inner->selectedAudioOutput() : QString();
    }

private:
    // A null result is not remembered: while the loader has no backend, or it makes no plugin, the
    // next call tries again. Once made, the same inner object serves all later calls.
    WebRtcPlugin* backend() const
    {
        if (!inner_)
            if (MediaBackend* media = media_.backend())
                inner_ = media->createWebRtc();
        return inner_.get();
    }

    MediaBackendLoader& media_;
    // Mutable because the const queries may be the first to need it.
    mutable std::unique_ptr<WebRtcPlugin> inner_;
};

}  // namespace

void registerWebRtcPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<LazyWebRtc>(registrar->mediaBackend()));
}

}  // namespace zorva::engine
