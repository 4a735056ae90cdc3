#pragma once

#include "app/core/media_room/room_types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace zorva {

// The events a room reports one by one, in the order they happen. Participants and tracks are
// named by identity and track id; the room answers the current state of either.

// The client lost its connection and tries to resume it.
struct RoomReconnectingEvent {
    bool operator==(const RoomReconnectingEvent&) const = default;
};
// The client resumed the connection: the room goes on as before.
struct RoomReconnectedEvent {
    bool operator==(const RoomReconnectedEvent&) const = default;
};
// The room is lost for good (left, dropped, refused); `reason` is a short code for logs.
struct RoomDisconnectedEvent {
    QString reason;
    bool operator==(const RoomDisconnectedEvent&) const = default;
};
struct LocalTrackPublishedEvent {
    TrackPublication publication;
    bool operator==(const LocalTrackPublishedEvent&) const = default;
};
struct LocalTrackUnpublishedEvent {
    TrackPublication publication;
    bool operator==(const LocalTrackUnpublishedEvent&) const = default;
};
// A remote track this device subscribed to now flows.
struct TrackSubscribedEvent {
    QString identity;
    TrackPublication publication;
    bool operator==(const TrackSubscribedEvent&) const = default;
};
struct TrackUnsubscribedEvent {
    QString identity;
    TrackPublication publication;
    bool operator==(const TrackUnsubscribedEvent&) const = default;
};
// A track (remote, or the local one when `identity` is the local participant's) was muted.
// `byServer`: the media server muted (or unmuted) a local track on its own authority.
struct TrackMutedEvent {
    QString identity;
    TrackPublication publication;
    bool byServer = false;
    bool operator==(const TrackMutedEvent&) const = default;
};
struct TrackUnmutedEvent {
    QString identity;
    TrackPublication publication;
    bool byServer = false;
    bool operator==(const TrackUnmutedEvent&) const = default;
};
struct ParticipantConnectedEvent {
    QString identity;
    bool operator==(const ParticipantConnectedEvent&) const = default;
};
// A remote participant published a track; it is not subscribed yet.
struct TrackPublishedEvent {
    QString identity;
    TrackPublication publication;
    bool operator==(const TrackPublishedEvent&) const = default;
};
struct ParticipantDisconnectedEvent {
    QString identity;
    bool operator==(const ParticipantDisconnectedEvent&) const = default;
};
// The participants who speak now, loudest first (the local one included when it speaks).
struct ActiveSpeakersChangedEvent {
    QStringList identities;
    bool operator==(const ActiveSpeakersChangedEvent&) const = default;
};
// Bytes another participant published; `identity` is empty when the server sent them.
struct DataReceivedEvent {
    QString identity;
    QByteArray data;
    std::optional<QString> topic;
    bool operator==(const DataReceivedEvent&) const = default;
};
struct RoomMetadataChangedEvent {
    QString metadata;
    bool operator==(const RoomMetadataChangedEvent&) const = default;
};
// This computer's microphone went away mid-call (its track is muted, the server told), or a
// microphone came that setMicrophoneEnabled(true) can open again.
struct MicrophoneAvailabilityEvent {
    bool available = false;
    bool operator==(const MicrophoneAvailabilityEvent&) const = default;
};

using RoomEvent =
    std::variant<RoomReconnectingEvent, RoomReconnectedEvent, RoomDisconnectedEvent, LocalTrackPublishedEvent,
                 LocalTrackUnpublishedEvent, TrackSubscribedEvent, TrackUnsubscribedEvent, TrackMutedEvent,
                 TrackUnmutedEvent, ParticipantConnectedEvent, TrackPublishedEvent, ParticipantDisconnectedEvent,
                 ActiveSpeakersChangedEvent, DataReceivedEvent, RoomMetadataChangedEvent, MicrophoneAvailabilityEvent>;

// The event's name for logs ("ParticipantConnected").
QString roomEventName(const RoomEvent& event);

}  // namespace zorva
