/*
 * Keeps the port in step with the room given to follow(): a room registers a factory for taps,
 * null withdraws it, and the room's changed signal is narrowed down to real starts and stops of
 * its microphone.
 */
#include "app/features/calls/presentation/voice_call/call_microphone.h"

namespace zorva {

namespace {

class RoomTap final : public CallMicrophonePort::Tap {
public:
    explicit RoomTap(std::unique_ptr<RoomListener> listener) : listener_(std::move(listener)) {}

private:
    std::unique_ptr<RoomListener> listener_;
};

}  // namespace

void CallMicrophoneLender::follow(const std::shared_ptr<Room>& room)
{
    if (lending_ && room && lent_.lock() == room)
        return;
    QObject::disconnect(watching_);
    if (!room) {
        if (lending_)
            port_.endCall(this);
        lending_ = false;
        lent_.reset();
        return;
    }
    lending_ = true;
    lent_ = room;
    microphoneRunning_ = room->microphoneRunning();
    Room* watched = room.get();
    // The raw pointer keeps the room from owning itself through its own connection. With the room
    // as context the connection ends when the room dies; the disconnect above ends it when this
    // object moves on or is destroyed.
    watching_ = QObject::connect(watched, &Room::changed, watched, [this, watched] {
        const bool running = watched->microphoneRunning();
        if (running == microphoneRunning_)
            return;
        microphoneRunning_ = running;
        port_.microphoneChanged(this);
    });
    // The room is held weakly: a capture that outlives the call hears nothing more from it.
    port_.setCall(
        this,
        [weak = lent_](std::function<void(const QByteArray&)> onChunk) -> std::unique_ptr<CallMicrophonePort::Tap> {
            const std::shared_ptr<Room> live = weak.lock();
            std::unique_ptr<RoomListener> listener = live ? live->listenToMicrophone(std::move(onChunk)) : nullptr;
            if (!listener)
                return nullptr;
            return std::make_unique<RoomTap>(std::move(listener));
        });
}

}  // namespace zorva
