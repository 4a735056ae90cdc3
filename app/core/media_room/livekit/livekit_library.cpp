#include "app/core/media_room/livekit/livekit_room.h"

#include <type_traits>

// The entry point of the library the app loads at its first room (see createRoomClient).
extern "C" Q_DECL_EXPORT zorva::RoomClient* zorva_room_client(zorva::Clock& clock,
                                                              std::function<QList<zorva::CameraDevice>()> listCameras)
{
    return zorva::createLiveKitRoomClient(clock, std::move(listCameras)).release();
}

static_assert(std::is_same_v<decltype(&zorva_room_client), zorva::RoomClientEntry>);
