#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zorva {

enum class RoomConnectionState { Disconnected, Connecting, Connected, Reconnecting };

enum class TrackKind { Audio, Video };

enum class TrackSource { Microphone, Camera, ScreenShare, ScreenShareAudio, Unknown };

// A published track as every participant sees it.
struct TrackPublication {
    QString sid;
    QString name;
    TrackKind kind = TrackKind::Audio;
    TrackSource source = TrackSource::Unknown;
    bool muted = false;

    bool operator==(const TrackPublication&) const = default;
};

// A remote participant's track as this device sees it: whether it is subscribed and flows
// (`hasTrack`: the media arrived and the track is enabled), how loud it is played, how many bytes
// arrived so far (the receiver statistics).
struct RemoteTrackPublication {
    TrackPublication info;
    bool subscribed = false;
    bool hasTrack = false;
    double volume = 1.0;
    std::int64_t bytesReceived = 0;

    bool operator==(const RemoteTrackPublication&) const = default;
};

// How a remote participant's end-to-end encrypted media opens on this device: not yet known, it
// opens (after a ratchet of the key, too), it does not open with this device's key, or this
// device has no key for it. Media that does not open is never played.
enum class EncryptionState { New, Ok, DecryptionFailed, MissingKey };

struct RemoteParticipant {
    QString identity;
    QString name;
    std::optional<QString> metadata;
    bool isSpeaking = false;
    double audioLevel = 0.0;
    std::vector<RemoteTrackPublication> publications;  // in publishing order
    EncryptionState encryption = EncryptionState::New;

    bool operator==(const RemoteParticipant&) const = default;

    const RemoteTrackPublication* publication(const QString& sid) const;
    std::vector<const RemoteTrackPublication*> audioPublications() const;
};

struct LocalParticipant {
    QString identity;  // empty until connected
    QString name;
    bool microphoneEnabled = false;
    bool cameraEnabled = false;
    bool isSpeaking = false;
    double audioLevel = 0.0;  // 0..1, as the server last reported it
    std::vector<TrackPublication> publications;

    bool operator==(const LocalParticipant&) const = default;
};

// What went wrong, for the words a screen shows.
enum class RoomError { Other, Unreachable, TokenRefused, IceFailed, MicrophoneMissing, CameraMissing };

// Whether this computer's camera can be used: there is one, and this user may open it.
enum class CameraAccess { Granted, Missing, Refused };

// One camera of this computer.
struct CameraDevice {
    enum class Position { Unspecified, Front, Back };
    QString id;  // what the capture source opens: the V4L2 device node
    QString name;
    Position position = Position::Unspecified;

    bool operator==(const CameraDevice&) const = default;
};

// A room operation that failed: refused by the media server, the server unreachable, a time-out,
// the room not connected, or no media-room support in this build. The text is safe to log and
// show: it never holds a token or a key.
class RoomException : public std::runtime_error {
public:
    explicit RoomException(const QString& message, RoomError kind = RoomError::Other)
        : std::runtime_error(message.toStdString()), kind_(kind)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    RoomError kind() const { return kind_; }

private:
    RoomError kind_;
};

}  // namespace zorva
