#pragma once

#include "app/core/media_room/room_client.h"

namespace zorva {

class Clock;

// Rooms on the dev server's room hub: a WebSocket to the media URL (its "/livekit/" path) carrying
// the hub's JSON protocol. Signalling, participants, tracks (as announcements: no audio or video
// flows), subscriptions, speakers and data messages are real. A room's encryption key never leaves
// the device: the hub gets its SHA-256 and passes bytes only between clients whose digests match.
class LoopbackRoomClient final : public RoomClient {
public:
    explicit LoopbackRoomClient(Clock& clock) : clock_(clock) {}

    std::shared_ptr<Room> createRoom(const RoomOptions& options) override;
    QCoro::Task<> setSpeakerphoneOn(bool on) override;
    bool isSpeakerphoneOn() const override { return speakerphoneOn_; }

private:
    Clock& clock_;
    bool speakerphoneOn_ = false;
};

}  // namespace zorva
