/*
 * Names an event for the log by its position in the RoomEvent variant.
 */
#include "app/core/media_room/room_events.h"

#include <array>

namespace zorva {

QString roomEventName(const RoomEvent& event)
{
    // In the order of the variant's alternatives.
    static constexpr std::array<const char*, std::variant_size_v<RoomEvent>> kNames = {
        "RoomReconnecting",      "RoomReconnected",      "RoomDisconnected",    "LocalTrackPublished",
        "LocalTrackUnpublished", "TrackSubscribed",      "TrackUnsubscribed",   "TrackMuted",
        "TrackUnmuted",          "ParticipantConnected", "TrackPublished",      "ParticipantDisconnected",
        "ActiveSpeakersChanged", "DataReceived",         "RoomMetadataChanged", "MicrophoneAvailability",
    };
    // ParticipantConnectedEvent, the tenth alternative, has index 9 and so gets the tenth name. A
    // new alternative needs its name at the same position.
    return QString::fromLatin1(kNames[event.index()]);
}

}  // namespace zorva
