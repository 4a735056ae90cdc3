#pragma once

#include "app/core/media_room/livekit/livekit_media.h"
#include "app/core/media_room/room.h"
#include "app/core/media_room/room_client.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <memory>

namespace livekit {
class ParticipantInfo;
class ParticipantUpdate;
class SpeakersChanged;
class DataPacket;
class JoinResponse;
}  // namespace livekit

namespace zorva {

class Clock;
class ClockTimer;
class LiveKitSignalClient;

// A room on a media server speaking LiveKit's protocol 12: the signal connection
// (LiveKitSignalClient) and the media (LiveKitMedia: WebRTC peer connections carrying the
// microphone out and every subscribed audio track in, mixed to the output device).
// Video is not carried: a camera track cannot be published.
class LiveKitRoom final : public Room {
    Q_OBJECT
public:
    // `devices` names the sound devices to use; empty names are the system's defaults.
    LiveKitRoom(RoomOptions options, Clock& clock, AudioDevices devices = {});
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

    // Why the microphone gives no sound (missing, busy, lost); empty while it works or was never
    // asked for. The room goes on: the others are still heard.
    const QString& microphoneProblem() const { return microphoneProblem_; }

    // The shared key's ring, none in a room without end-to-end encryption. Video frames are sealed
    // and opened with the same ring (attachFrameCryptor).
    const std::shared_ptr<FrameKeyRing>& frameKeys() const { return frameKeys_; }

private:
    struct Waiter;
    void onJoined();
    void applyParticipant(const livekit::ParticipantInfo& info);
    void onParticipantsUpdated(const livekit::ParticipantUpdate& update);
    void onSpeakersChanged(const livekit::SpeakersChanged& speakers);
    void onData(const QByteArray& bytes);
    void wireSignal(LiveKitSignalClient* signal);
    void onSignalLost(const QString& reason);
    void resume();
    void onMediaFailed();
    void noteEncryptedTracks(const livekit::ParticipantInfo& info);
    void onEncryptionState(const QString& trackSid, FrameCryptorState state);
    void refreshBytes();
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
    QString url_;
    QString token_;
    std::shared_ptr<livekit::JoinResponse> joinHolder_;
    QHash<QString, QString> identityBySid_;
    QHash<QString, double> speakerLevels_;                    // participant sid -> level
    QHash<QString, std::shared_ptr<Waiter>> publishWaiters_;  // by client track id
    QHash<QString, std::shared_ptr<Waiter>> flowWaiters_;     // by track sid
    std::shared_ptr<Waiter> connectWaiter_;
    std::shared_ptr<Waiter> microphoneWaiter_;
    QString microphoneProblem_;
    QString serverHost_;
    std::shared_ptr<FrameKeyRing> frameKeys_;
    QSet<QString> encryptedTracks_;
    int nextCid_ = 1;
};

// Rooms on LiveKit media servers, the dev server's included.
class LiveKitRoomClient final : public RoomClient {
public:
    explicit LiveKitRoomClient(Clock& clock, AudioDevices devices = {}) : clock_(clock), devices_(std::move(devices)) {}

    std::shared_ptr<Room> createRoom(const RoomOptions& options) override;
    QCoro::Task<> setSpeakerphoneOn(bool on) override;
    bool isSpeakerphoneOn() const override { return speakerphoneOn_; }

private:
    Clock& clock_;
    AudioDevices devices_;
    bool speakerphoneOn_ = false;
};

}  // namespace zorva
