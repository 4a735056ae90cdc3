#include "app/core/media_room/loopback_room_client.h"

#include "app/core/media_room/loopback_room.h"

namespace zorva {

std::shared_ptr<Room> LoopbackRoomClient::createRoom(const RoomOptions& options)
{
    return std::make_shared<LoopbackRoom>(options, clock_);
}

QCoro::Task<> LoopbackRoomClient::setSpeakerphoneOn(bool on)
{
    // No sound plays in this client: the switch is only remembered for whoever asks.
    speakerphoneOn_ = on;
    co_return;
}

}  // namespace zorva
