#pragma once

#include "app/core/media_room/room.h"
#include "app/core/media_room/room_options.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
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
// servers with sound and pictures, `listCameras` giving the system's cameras (unset: the V4L2
// device nodes). That client (app/core/media_room/livekit) and the media libraries it needs
// (GStreamer, libnice, protobuf) live in a library of their own beside the engine,
// "zorva_livekit", which the client returned here loads when it makes its first room: a start
// that makes no call never maps them. Without that library, rooms fail to connect with a
// RoomException that names it.
std::unique_ptr<RoomClient> createRoomClient(Clock& clock, std::function<QList<CameraDevice>()> listCameras = {});

// The library's entry point: the LiveKit client itself, made by the library.
inline constexpr const char* kRoomClientEntry = "zorva_room_client";
using RoomClientEntry = RoomClient* (*)(Clock& clock, std::function<QList<CameraDevice>()> listCameras);

}  // namespace zorva
