// What the local microphone sends, for listeners in the app (the in-call assistant): its sound after
// the voice processor.

#include "app/core/media_room/livekit/livekit_media.h"
#include "app/core/media_room/livekit/livekit_room.h"

#include <QPointer>

namespace zorva {

namespace {

// Ends its tap of the microphone's processed sound, unless a later one took its place.
class MicrophoneTap final : public RoomListener {
public:
    MicrophoneTap(LiveKitMedia* media, int tap) : media_(media), tap_(tap) {}
    ~MicrophoneTap() override
    {
        if (media_)
            media_->stopProcessedSound(tap_);
    }

private:
    QPointer<LiveKitMedia> media_;
    int tap_;
};

}  // namespace

std::unique_ptr<RoomListener> LiveKitRoom::listenToMicrophone(std::function<void(const QByteArray&)> onChunk)
{
    if (!microphoneRunning())
        return nullptr;
    const int tap = media_->tapProcessedSound(std::move(onChunk));
    return std::make_unique<MicrophoneTap>(media_.get(), tap);
}

bool LiveKitRoom::microphoneRunning() const
{
    // A microphone that failed or was lost gives nothing until it is opened again.
    return media_ && media_->microphoneStarted() && microphoneProblem_.isEmpty();
}

int LiveKitRoom::receiveWindowMs() const { return media_ ? media_->receiveWindowMs() : 0; }

}  // namespace zorva
