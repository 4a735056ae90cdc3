#pragma once

#include "app/core/media_room/room.h"
#include "app/core/media_room/room_client.h"
#include "app/core/utils/async.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace zorva {

class Clock;
class ClockTimer;
class FakeRoom;

// An in-process media server for tests: rooms that FakeRoomClient's rooms join, with puppets (other
// participants the test drives), injected failures and hangs, and a record of everything the
// clients asked for. Waits and puppet events run on the Clock given: with a latency, nothing
// arrives until the test advances that much; without one, puppet events arrive at once.
//
// Tokens are the dev server's shape, "<base64url of {"room", "identity", "name"}>.<signature>"
// (`mintToken` makes one); the signature is not checked, but a token that does not decode is
// refused as the real hub refuses it. Tracks that flow (subscribed, unmuted, not stalled, between
// equal keys) add 4,000 bytes a second to the subscriber's count, in steps of 500 ms.
class FakeMediaHub {
public:
    enum class Operation { Connect, Disconnect, Microphone, Camera, PublishData, Subscribe, Speakerphone, Stats };

    struct ConnectRecord {
        QString url;
        QString roomName;
        QString identity;
        RoomOptions roomOptions;
        ConnectOptions connectOptions;
    };
    struct SubscriptionRecord {
        QString roomName;
        QString subscriber;
        QString identity;
        QString trackSid;
        bool subscribed = false;
    };
    struct VolumeRecord {
        QString roomName;
        QString listener;
        QString identity;
        QString trackSid;
        double volume = 1.0;
    };
    struct DataRecord {
        QString roomName;
        QString from;
        QStringList destinations;  // as asked; empty for everyone
        QStringList deliveredTo;   // who got it (equal keys only)
        QByteArray data;
        std::optional<QString> topic;
    };

    explicit FakeMediaHub(Clock& clock);
    ~FakeMediaHub();
    FakeMediaHub(const FakeMediaHub&) = delete;
    FakeMediaHub& operator=(const FakeMediaHub&) = delete;

    Clock& clock() const { return clock_; }
    void setLatency(std::chrono::milliseconds latency) { latency_ = latency; }

    static QString mintToken(const QString& room, const QString& identity, const QString& name = {});

    // Puppets. A puppet's key decides whose bytes it gets and who gets its bytes.
    void joinPuppet(const QString& room, const QString& identity, const QString& name = {},
                    const std::optional<QString>& sharedKey = std::nullopt);
    void leavePuppet(const QString& room, const QString& identity);
    // The new track's id.
    QString publishTrack(const QString& room, const QString& identity, const QString& name, TrackKind kind,
                         TrackSource source = TrackSource::Unknown, bool muted = false);
    void unpublishTrack(const QString& room, const QString& identity, const QString& trackSid);
    void muteTrack(const QString& room, const QString& identity, const QString& trackSid, bool muted);
    // The server mutes (or unmutes) a client's own microphone, as a media server may: the client's
    // room obeys and says it was the server's word.
    void muteClientMicrophone(const QString& identity, bool muted);
    void stallBytes(const QString& room, const QString& identity, const QString& trackSid, bool stalled);
    void setSpeakers(const QString& room, const QStringList& identities);
    void sendData(const QString& room, const QString& fromIdentity, const QByteArray& data,
                  const QStringList& destinations = {}, const std::optional<QString>& topic = std::nullopt);
    void setMetadata(const QString& room, const QString& metadata);

    // The clients' connections: a drop loses the room for good; reconnecting and reconnected are
    // the client's own recovery (its room stays).
    void dropClient(const QString& identity);
    void startReconnecting(const QString& identity);
    void finishReconnecting(const QString& identity);
    // The client's microphone goes away mid-call (its track is muted, as a room does) or comes back.
    void setMicrophonePresent(const QString& identity, bool present);

    // The next call of `operation` (any client) fails with `message`, or hangs until
    // `releaseHangs`, which fails every hung call.
    void failNext(Operation operation, const QString& message = QStringLiteral("injected failure"),
                  RoomError kind = RoomError::Other);
    void hangNext(Operation operation);
    void releaseHangs();
    int hangingCalls() const { return int(hangs_.size()); }

    // The record.
    const std::vector<RoomOptions>& createdRooms() const { return createdRooms_; }
    const std::vector<ConnectRecord>& connects() const { return connects_; }
    const std::vector<SubscriptionRecord>& subscriptions() const { return subscriptions_; }
    const std::vector<VolumeRecord>& volumes() const { return volumes_; }
    const std::vector<DataRecord>& data() const { return data_; }
    const std::vector<bool>& speakerphoneSwitches() const { return speakerphone_; }
    // Every microphone switch a client asked for (on or off), failed ones included.
    const std::vector<bool>& microphoneSwitches() const { return microphone_; }
    // Every receiver-statistics read, by track id.
    const QStringList& statsReads() const { return statsReads_; }
    // Everyone in `room` (clients and puppets) in joining order.
    QStringList participants(const QString& room) const;
    int connectedClients() const;

private:
    friend class FakeRoom;
    friend class FakeRoomClient;
    struct HubTrack {
        TrackPublication info;
        bool stalled = false;
    };
    struct Member {
        QString identity;
        QString name;
        std::optional<QString> keyDigest;
        FakeRoom* client = nullptr;  // none for a puppet
        std::vector<HubTrack> tracks;
    };
    struct Fault {
        bool hang = false;
        QString message;
        RoomError kind = RoomError::Other;
    };

    QCoro::Task<> gate(Operation operation);
    void deliver(std::function<void()> step);
    std::vector<Member>& members(const QString& room) { return rooms_[room]; }
    Member* member(const QString& room, const QString& identity);
    void broadcast(const QString& room, const QString& except, const std::function<void(FakeRoom&)>& step);
    void join(const QString& room, Member member);
    void leave(const QString& room, const QString& identity);
    QString addTrack(const QString& room, const QString& identity, TrackPublication track);
    void routeData(const QString& room, const QString& from, const QByteArray& data, const QStringList& destinations,
                   const std::optional<QString>& topic);
    bool flows(const QString& room, const QString& publisher, const QString& subscriber, const QString& trackSid) const;
    void tick();
    void updateTicker();
    FakeRoom* clientRoom(const QString& identity) const;

    Clock& clock_;
    std::chrono::milliseconds latency_{0};
    std::map<QString, std::vector<Member>> rooms_;
    std::map<Operation, std::vector<Fault>> faults_;
    std::vector<Completer<std::monostate>> hangs_;
    std::vector<std::unique_ptr<ClockTimer>> deliveries_;
    std::unique_ptr<ClockTimer> ticker_;
    int nextTrack_ = 1;

    std::vector<RoomOptions> createdRooms_;
    std::vector<ConnectRecord> connects_;
    std::vector<SubscriptionRecord> subscriptions_;
    std::vector<VolumeRecord> volumes_;
    std::vector<DataRecord> data_;
    std::vector<bool> speakerphone_;
    std::vector<bool> microphone_;
    QStringList statsReads_;
};

// A room of FakeMediaHub.
class FakeRoom final : public Room {
    Q_OBJECT
public:
    FakeRoom(FakeMediaHub& hub, RoomOptions options);
    ~FakeRoom() override;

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
    // Shown video tracks are drawn as a moving pattern (video_pattern.h).
    QImage videoFrame(const QString& identity, const QString& trackSid, QSize size, qint64 timeMs) const override;

private:
    friend class FakeMediaHub;
    QCoro::Task<> setLocalTrackEnabled(TrackSource source, bool enabled);
    void obeyServerMute(bool muted);
    void leaveHub();

    FakeMediaHub& hub_;
    QString hubRoom_;
};

// Makes FakeRoom rooms on one hub.
class FakeRoomClient final : public RoomClient {
public:
    explicit FakeRoomClient(FakeMediaHub& hub) : hub_(hub) {}

    std::shared_ptr<Room> createRoom(const RoomOptions& options) override;
    QCoro::Task<> setSpeakerphoneOn(bool on) override;
    bool isSpeakerphoneOn() const override { return speakerphoneOn_; }

private:
    FakeMediaHub& hub_;
    bool speakerphoneOn_ = false;
};

}  // namespace zorva
