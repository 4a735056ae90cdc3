#pragma once

#include "app/core/media_room/room.h"
#include "app/core/media_room/room_options.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace zorva {

// The media-room client of the app: makes rooms and holds the device-wide loudspeaker switch.
// Rooms are shared: the call screen and the registry of call lines may both hold one.
// UI thread only.
class RoomClient {
public:
    virtual ~RoomClient() = default;

    virtual std::shared_ptr<Room> createRoom(const RoomOptions& options) = 0;

    // Plays calls through the loudspeaker (on) or the earpiece (off).
    virtual QCoro::Task<> setSpeakerphoneOn(bool on) = 0;
    virtual bool isSpeakerphoneOn() const = 0;

    // Whether a room's camera can be switched on: a camera exists and can be opened. Asked before
    // the camera is switched on, as a phone asks for the permission.
    virtual CameraAccess cameraAccess() const { return CameraAccess::Granted; }
};

class Clock;

// The client of the app, for the dev server and the real service alike: rooms on LiveKit media
// servers with sound (app/core/media_room/livekit, which defines it).
std::unique_ptr<RoomClient> createRoomClient(Clock& clock);

}  // namespace zorva
