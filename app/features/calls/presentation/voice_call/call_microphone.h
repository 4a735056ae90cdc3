#pragma once

#include "app/core/media_room/room.h"
#include "app/core/voice/voice_audio_io.h"

#include <functional>
#include <memory>

namespace zorva {

// The microphone of a voice client that runs during a call (the in-call assistant): the call's own
// microphone after its echo canceller, noise suppressor and gain control, so that what the call's
// loudspeaker plays is not heard as the user. Without a call, or a call without a microphone of its
// own running, the given microphone instead. Chunks on the UI thread; none after `stop` returns.
class CallMicrophone final : public PcmMicrophone {
public:
    CallMicrophone(std::function<std::shared_ptr<Room>()> room, std::unique_ptr<PcmMicrophone> otherwise);
    ~CallMicrophone() override;

    bool start(std::function<void(const QByteArray& chunk)> onChunk, QString* error) override;
    void stop() override;
    bool isAvailable() const override;

private:
    std::function<std::shared_ptr<Room>()> room_;
    std::unique_ptr<PcmMicrophone> otherwise_;
    std::unique_ptr<RoomListener> tap_;
};

}  // namespace zorva
