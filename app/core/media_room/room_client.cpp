#include "app/core/media_room/room_client.h"

#include "app/core/media_room/loopback_room_client.h"
#include "app/core/media_room/unavailable_room_client.h"

namespace zorva {

std::unique_ptr<RoomClient> createRoomClient(Clock& clock, const QString& unavailableReason)
{
#if ZORVA_LOOPBACK_MEDIA_ROOM
    Q_UNUSED(unavailableReason);
    return std::make_unique<LoopbackRoomClient>(clock);
#else
    Q_UNUSED(clock);
    return std::make_unique<UnavailableRoomClient>(unavailableReason);
#endif
}

}  // namespace zorva
