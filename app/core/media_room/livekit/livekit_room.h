#pragma once

#include "app/core/media_room/livekit/livekit_media.h"
#include "app/core/media_room/room.h"
#include "app/core/media_room/room_client.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <cstdint>
#include <memory>

namespace livekit {
class ParticipantInfo;
class ParticipantUpdate;
class SpeakersChanged;
class DataPacket;
class JoinResponse;
class LeaveRequest;
class SignalResponse;
class SubscribedQualityUpdate;
}  // namespace livekit

namespace zorva {

class Clock;
class ClockTimer;
class LiveKitSignalClient;

// A room on a media server speaking LiveKit's protocol 12: the signal connection
// (LiveKitSignalClient) and the media (LiveKitMedia: WebRTC peer connections carrying the
// microphone out and every subscribed audio track in, mixed to the output device).
// The camera is published as VP8 in three simulcast layers, encoded while somebody receives them;
// every subscribed video track is asked for at the size it is drawn at and decoded while somebody
// looks at it.
class LiveKitRoom final : public Room {
    Q_OBJECT
public:
    // The reason of the RoomDisconnectedEvent of a room lost because the server refused its token.
    static constexpr const char* kTokenRefusedReason = "tokenRefused";

    // `devices` names the sound devices to use; empty names are the system's defaults. `video`
    // says where camera pictures come from.
    LiveKitRoom(RoomOptions options, Clock& clock, AudioDevices devices = {}, VideoDevices video = {});
    ~LiveKitRoom() override;

    QCoro::Task<> connect(const QString& url, const QString& token, const ConnectOptions& options) override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<> setMicrophoneEnabled(bool enabled) override;
    QCoro::Task<> setCameraEnabled(bool enabled) override;
    QCoro::Task<> publishData(const QByteArray& data, const QStringList& destinationIdentities = {},
                              const std::optional<QString>& topic = std::nullopt) override;
    QCoro::Task<> setSubscribed(const QString& identity, const QString& trackSid, bool subscribed) override;
    void setVolume(const QString& identity, const QString& trackSid, double volume) override;
    QCoro::Task<std::optional<std::int64_t>> receiverBytes(const QString& identity, const QString& trackSid) override;
    QCoro::Task<> restartCamera(const CameraCaptureSettings& settings) override;
    QImage videoFrame(const QString& identity, const QString& trackSid, QSize size, qint64 timeMs) const override;
    QSize videoSize(const QString& identity, const QString& trackSid) const override;
    std::unique_ptr<RoomListener> listenToMicrophone(std::function<void(const QByteArray&)> onChunk) override;
    bool microphoneRunning() const override;

    // Why the microphone gives no sound (missing, busy, lost); empty while it works or was never
    // asked for. The room goes on: the others are still heard.
    const QString& microphoneProblem() const { return microphoneProblem_; }

    // The shared key's ring, none in a room without end-to-end encryption. Video frames are sealed
    // and opened with the same ring (attachFrameCryptor).
    const std::shared_ptr<FrameKeyRing>& frameKeys() const { return frameKeys_; }
    // The size the server was last asked to send a remote video track for (empty: no size, or
    // nothing asked yet); smaller than its tile while its decoder lags (VideoStrainRelief).
    QSize askedVideoSize(const QString& trackSid) const { return sentDemand_.value(trackSid).size; }
    // The pictures of a remote video track decoded so far (what arrived, whether drawn or not).
    int videoFramesDecoded(const QString& trackSid) const;
    // How long the others' packets are waited for before their sound plays without them, in ms; 0
    // while there is no media.
    int receiveWindowMs() const;

private:
    struct Waiter;
    void onJoined();
    void applyParticipant(const livekit::ParticipantInfo& info);
    void onParticipantsUpdated(const livekit::ParticipantUpdate& update);
    // Takes an update that comes while the room is being connected into its state, without
    // events, as the participants of the join response are.
    void foldParticipant(const livekit::ParticipantInfo& info);
    void onSpeakersChanged(const livekit::SpeakersChanged& speakers);
    void onData(const QByteArray& bytes);
    void wireSignal(LiveKitSignalClient* signal);
    void onSignalLost(const QString& reason);
    // What the server's leave request asks: leave, resume the signal connection, or join again.
    void onLeaveRequested(const livekit::LeaveRequest& request);
    void beginResume();
    void resume();
    // A resume or join whose token the server refuses ends the room ("tokenRefused").
    void loseRoomForRefusedToken();
    void onMediaFailed();
    // When the session cannot be resumed: a new session with the same token, new peer
    // connections, the microphone published again and the subscriptions restored.
    void startFullReconnect(const QString& why);
    QCoro::Task<> fullReconnect(int generation);
    QCoro::Task<> rejoinOnce();
    void onRejoined();
    void startMedia(const livekit::JoinResponse& join);
    void closeConnections(bool leave);
    QCoro::Task<QString> publishMicrophone();
    // Opens the microphone and waits for its first sound (RoomError::MicrophoneMissing without).
    QCoro::Task<> openMicrophone();
    // The published microphone stopped giving sound mid-call: its track is muted, the server and
    // the listeners told, and the room watches for a microphone to come.
    void loseMicrophone();
    void wireCamera(LiveKitMedia* media);
    // Opens the camera chosen for `settings` and waits for its first picture.
    QCoro::Task<> openCamera(const CameraCaptureSettings& settings);
    // Tells the server and the followers that the camera track is muted (or not any more).
    void muteCamera(TrackPublication& publication, bool muted);
    // What the server itself decides about this client's tracks, obeyed as LiveKit's clients do: a
    // mute (or unmute) of a track, a track taken away, and which qualities of a track anybody
    // receives (what nobody receives is not sent).
    void onServerWord(const livekit::SignalResponse& response);
    void obeyServerMute(const QString& trackSid, bool muted);
    // Mutes (or unmutes) the published microphone: no packet is sent, the server is told, and the
    // room's followers hear whose word it was.
    void muteMicrophone(const QString& sid, bool muted, bool byServer);
    void obeyServerUnpublish(const QString& trackSid);
    void obeySubscribedQuality(const livekit::SubscribedQualityUpdate& update);
    // Asks the server for a remote track and waits for its first packets: a sound track whose
    // packets do not come soon is asked for anew (unsubscribe, subscribe) a few times; one that never comes
    // within the peer connection's limit is unsubscribed again, so the server forwards nothing
    // nobody plays.
    std::shared_ptr<Waiter> askForTrack(const QString& trackSid);
    void armTrackRetry(const std::shared_ptr<Waiter>& flowing, const QString& trackSid, std::chrono::milliseconds wait);
    void sendSubscription(const QString& trackSid, bool subscribe);
    // After a resume: what this client holds, so the server can set its session straight.
    void sendSyncState();
    void noteEncryptedTracks(const livekit::ParticipantInfo& info);
    void onEncryptionState(const QString& trackSid, FrameCryptorState state);
    void refreshBytes();
    // A media connection whose path stopped carrying packets is joined again, long before ICE
    // would give the path up.
    void watchMediaPath();
    // Simulcast (livekit_room_simulcast.cpp): the layers the server says somebody receives, and the
    // size each remote camera is drawn at, told to the server when it changed.
    void wireSimulcast(LiveKitSignalClient* signal);
    void startVideoDemand();
    void onSubscribedQualities(const livekit::SubscribedQualityUpdate& update);
    void refreshVideoDemand();
    void teardown(bool leave);
    QCoro::Task<> waitFor(std::shared_ptr<Waiter> waiter, std::chrono::milliseconds limit, QString timeoutMessage,
                          RoomError kind = RoomError::Other);
    std::chrono::milliseconds limitOf(std::chrono::milliseconds ConnectOptions::*field) const;

    Clock& clock_;
    AudioDevices devices_;
    QPointer<LiveKitSignalClient> signal_;
    std::unique_ptr<LiveKitMedia> media_;
    std::unique_ptr<ClockTimer> statsTimer_;
    std::unique_ptr<ClockTimer> resumeDeadline_;
    std::unique_ptr<ClockTimer> retryTimer_;
    std::unique_ptr<ClockTimer> reconnectDeadline_;
    std::unique_ptr<ClockTimer> mediaFailureTimer_;
    std::unique_ptr<ClockTimer> demandTimer_;
    std::unique_ptr<ClockTimer> keyFrameTimer_;
    QHash<QString, LiveKitMedia::VideoDemand> sentDemand_;  // by track sid
    QHash<QString, VideoStrainRelief> strainRelief_;        // by track sid
    // Counts full reconnects begun; a reconnect that is no longer the latest stops.
    int reconnectGeneration_ = 0;
    bool fullReconnecting_ = false;
    QString url_;
    QString token_;
    std::shared_ptr<livekit::JoinResponse> joinHolder_;
    QHash<QString, QString> identityBySid_;
    QHash<QString, double> speakerLevels_;                    // participant sid -> level
    QHash<QString, std::shared_ptr<Waiter>> publishWaiters_;  // by client track id
    QHash<QString, std::shared_ptr<Waiter>> flowWaiters_;     // by track sid
    std::shared_ptr<Waiter> connectWaiter_;
    std::shared_ptr<Waiter> microphoneWaiter_;
    std::shared_ptr<Waiter> cameraWaiter_;
    VideoDevices video_;
    std::optional<CameraDevice> camera_;
    QString microphoneProblem_;
    bool microphoneLost_ = false;
    QString serverHost_;
    std::shared_ptr<FrameKeyRing> frameKeys_;
    QSet<QString> encryptedTracks_;
    int nextCid_ = 1;
    // The remote tracks the call asked to receive (sid -> identity), whether or not their packets
    // have come: what a full join asks for again.
    QHash<QString, QString> wantedTracks_;
    // The client ids of this client's published tracks, by sid (the sync state names both).
    QHash<QString, QString> localCids_;
    // The subscriber connection's last offer and answer, for the sync state after a resume.
    QString subscriberOffer_;
    quint32 subscriberOfferId_ = 0;
    QString subscriberAnswer_;
    quint32 subscriberAnswerId_ = 0;
    // Which connection a join waits for (the join response says), and whether the subscriber
    // connection is up (no track is asked for again while it is still being made).
    bool subscriberPrimary_ = true;
    bool subscriberConnected_ = false;
    // Nobody receives the microphone: its packets are held back, muted or not.
    bool microphoneUnreceived_ = false;
    std::uint64_t pathPackets_ = 0;  // both media connections', at the last stats tick
    int silentTicks_ = 0;
};

// Rooms on LiveKit media servers, the dev server's included.
class LiveKitRoomClient final : public RoomClient {
public:
    explicit LiveKitRoomClient(Clock& clock, AudioDevices devices = {}, VideoDevices video = {})
        : clock_(clock), devices_(std::move(devices)), video_(std::move(video))
    {
    }

    std::shared_ptr<Room> createRoom(const RoomOptions& options) override;
    QCoro::Task<> setSpeakerphoneOn(bool on) override;
    bool isSpeakerphoneOn() const override { return speakerphoneOn_; }
    CameraAccess cameraAccess() const override;

private:
    Clock& clock_;
    AudioDevices devices_;
    VideoDevices video_;
    bool speakerphoneOn_ = false;
};

// Camera pictures from `listCameras` (the system's list), or from the test pattern that the
// environment variable ZORVA_TEST_CAMERA names, in place of any camera.
VideoDevices videoDevicesFromEnvironment(std::function<QList<CameraDevice>()> listCameras);

// The app's client made here, the system's sound devices and `listCameras`' cameras (or the
// environment's test pattern); what the library loaded at the first call hands out, and what
// tests that link the client use in its place.
std::unique_ptr<RoomClient> createLiveKitRoomClient(Clock& clock,
                                                    std::function<QList<CameraDevice>()> listCameras = {});

}  // namespace zorva
