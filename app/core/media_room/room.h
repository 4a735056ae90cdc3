#pragma once

#include "app/core/media_room/room_events.h"
#include "app/core/media_room/room_options.h"
#include "app/core/media_room/room_types.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zorva {

// A registration of one event handler on a room. Destroying it stops the delivery at once, also
// in the middle of delivering an event to other handlers.
class RoomListener {
public:
    virtual ~RoomListener() = default;
};

// One media room on a media server: its connection, the local participant, the remote
// participants with their tracks, and two ways to follow it:
// - `createListener`: the events one by one (room_events.h), in the order they happen;
// - `changed()`: fires after each change of anything `Room` answers, once per batch of changes
//   that arrived together (a change and its event may come in either order).
// The state readers are cheap and never wait. An operation that fails throws RoomException.
// A room is connected at most once; reconnecting after a loss takes a new room.
// UI thread only. Implementations derive from it and keep the state through the protected part.
class Room : public QObject {
    Q_OBJECT
public:
    explicit Room(RoomOptions options);
    ~Room() override;

    const RoomOptions& options() const { return options_; }
    // The options of `connect`, once it was called.
    const std::optional<ConnectOptions>& connectOptions() const { return connectOptions_; }
    RoomConnectionState connectionState() const { return state_; }
    // The room's name on the server, once connected.
    const QString& name() const { return name_; }
    const QString& metadata() const { return metadata_; }
    const LocalParticipant& localParticipant() const { return local_; }
    // In the order they joined.
    const std::vector<RemoteParticipant>& remoteParticipants() const { return remotes_; }
    const RemoteParticipant* remoteParticipant(const QString& identity) const;

    std::unique_ptr<RoomListener> createListener(std::function<void(const RoomEvent&)> onEvent);

    // Joins the room at `url` with the access token the identity server gave. Throws when refused,
    // unreachable, or not done within `options.connectTimeout`; the room is then disconnected.
    virtual QCoro::Task<> connect(const QString& url, const QString& token, const ConnectOptions& options) = 0;
    // Leaves the room; the remote participants are gone afterwards. Harmless when not connected.
    virtual QCoro::Task<> disconnect() = 0;

    // The local participant's microphone and camera: publishes the track on first use, mutes and
    // unmutes it afterwards.
    virtual QCoro::Task<> setMicrophoneEnabled(bool enabled) = 0;
    virtual QCoro::Task<> setCameraEnabled(bool enabled) = 0;
    // Sends `data` reliably to every participant, or only to `destinationIdentities` when given.
    virtual QCoro::Task<> publishData(const QByteArray& data, const QStringList& destinationIdentities = {},
                                      const std::optional<QString>& topic = std::nullopt) = 0;

    // Subscribes to (or drops) a remote participant's track. Unknown identity or track: throws.
    virtual QCoro::Task<> setSubscribed(const QString& identity, const QString& trackSid, bool subscribed) = 0;
    // The playback volume of a remote audio track, 0 to 1; kept on this device.
    virtual void setVolume(const QString& identity, const QString& trackSid, double volume);
    // The receiver statistics of a remote track: the bytes received so far. None when the track is
    // not subscribed, has no media or the statistics cannot be read.
    virtual QCoro::Task<std::optional<std::int64_t>> receiverBytes(const QString& identity, const QString& trackSid);
    // Restarts the local camera track with new capture settings. Throws without a camera track.
    virtual QCoro::Task<> restartCamera(const CameraCaptureSettings& settings);
    // The capture settings of the last camera restart, none before one.
    const std::optional<CameraCaptureSettings>& cameraRestart() const { return cameraRestart_; }
    // The current picture of a video track, `identity` naming a remote participant or the local one,
    // drawn at `size`; a null image when the track shows nothing now. Cheap enough for every frame.
    virtual QImage videoFrame(const QString& identity, const QString& trackSid, QSize size, qint64 timeMs) const;
    // The picture size a video track has at its source; empty when unknown (nothing arrived yet).
    virtual QSize videoSize(const QString& identity, const QString& trackSid) const;
    // What the local microphone sends, after its echo canceller, noise suppressor and gain control:
    // 16-bit PCM chunks at 24,000 Hz, one channel, on the UI thread, muted or not, until the handle
    // is destroyed; several listeners each get every chunk. None when this room has no microphone of
    // its own running.
    virtual std::unique_ptr<RoomListener> listenToMicrophone(std::function<void(const QByteArray& chunk)> onChunk);
    // Whether this room's own microphone is open now, so that `listenToMicrophone` hands its sound
    // (at once, or once it gives its first); `changed()` follows each change.
    virtual bool microphoneRunning() const;

signals:
    void changed();

protected:
    // For implementations: each mutator changes the state only; `notifyChanged` tells the
    // followers once after a batch, `emitEvent` delivers one event to every listener.
    void setConnectionState(RoomConnectionState state) { state_ = state; }
    void setConnectOptions(const ConnectOptions& options) { connectOptions_ = options; }
    void setName(const QString& name) { name_ = name; }
    void setMetadata(const QString& metadata) { metadata_ = metadata; }
    LocalParticipant& local() { return local_; }
    std::vector<RemoteParticipant>& remotes() { return remotes_; }
    RemoteParticipant* findRemote(const QString& identity);
    RemoteTrackPublication* findPublication(const QString& identity, const QString& trackSid);
    void emitEvent(const RoomEvent& event);
    void notifyChanged();
    void setCameraRestart(const CameraCaptureSettings& settings) { cameraRestart_ = settings; }
    // The video track `trackSid` of `identity` (remote, or the local participant) when it shows
    // something: subscribed with media, or the local track unmuted. Its name, else none.
    std::optional<QString> shownVideoName(const QString& identity, const QString& trackSid) const;

    // Shared steps of the implementations, each with its event and one change notification.
    void addRemote(RemoteParticipant participant);
    void removeRemote(const QString& identity);
    void addRemotePublication(const QString& identity, const TrackPublication& publication);
    void removeRemotePublication(const QString& identity, const QString& trackSid);
    void setRemoteMuted(const QString& identity, const QString& trackSid, bool muted);
    // After the media server confirmed a subscription (or its end).
    void setRemoteSubscribed(const QString& identity, const QString& trackSid, bool subscribed);
    // `levels` gives a speaker's audio level (0 to 1); a speaker without one is at 1.
    void setActiveSpeakers(const QStringList& identities, const QHash<QString, double>& levels = {});
    // The room is gone for good: every remote participant leaves without events, then one
    // RoomDisconnectedEvent follows when the room was connected or reconnecting.
    void loseRoom(const QString& reason);

private:
    struct Listeners;
    RoomOptions options_;
    std::optional<ConnectOptions> connectOptions_;
    RoomConnectionState state_ = RoomConnectionState::Disconnected;
    QString name_;
    QString metadata_;
    LocalParticipant local_;
    std::vector<RemoteParticipant> remotes_;
    std::optional<CameraCaptureSettings> cameraRestart_;
    std::shared_ptr<Listeners> listeners_;
};

}  // namespace zorva
