#pragma once

#include "app/core/media_room/room.h"
#include "app/features/calls/domain/call_route.h"
#include "app/features/calls/presentation/voice_call/voice_call_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zorva {

class CallStateService;
class CallsRemoteDataSource;
class Clock;
class ClockTimer;
class PublicRoomsClient;
class RoomClient;
class VoiceCallUi;
struct CallLine;

// The non-visual half of the call screen: one call line of a media room, from the route that
// opened it to the hang-up. It joins, adopts or switches to a line, connects a room (tokens,
// public-room dialogs, key, relay rule, manual subscription, microphone), follows the room's
// events, reconnects a lost room with fresh tokens, hangs up automatically when everyone left,
// and ends or switches lines. `changed()` asks the view to redraw from `state()`.
//
// Closing the controller (`close`, also run by the destructor) releases its listeners and timers
// but leaves the room connected in its line, for the next screen to adopt. Every asynchronous step
// checks, after each wait, that the controller is still alive, not closed and not leaving before
// it touches anything. Timers run on the Clock. UI thread only.
//
// Its areas each have their own source file: lifecycle (this header's .cpp), connection
// (voice_call_connect.cpp), room events and reconnection (voice_call_room_events.cpp), hang-up and
// line switching (voice_call_hang_up.cpp).
class VoiceCallController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kBackgroundWait{5000};
    static constexpr std::chrono::seconds kEarlyCallEnded{5};
    static constexpr std::chrono::milliseconds kAudioStepLimit{8000};
    static constexpr std::chrono::milliseconds kAutoHangUp{3000};
    static constexpr std::chrono::milliseconds kLateJoinerDelay{2000};
    static constexpr std::chrono::milliseconds kHangUpLimit{8000};
    static constexpr std::chrono::milliseconds kHangUpDisconnectLimit{2000};
    static constexpr std::chrono::milliseconds kReconnectDisconnectLimit{3000};
    static constexpr int kMaxReconnectAttempts = 8;
    // The waits before each reconnection attempt, in seconds.
    static constexpr int kReconnectDelays[kMaxReconnectAttempts] = {2, 3, 4, 5, 8, 10, 15, 20};
    // The microphone is asked again this long after connecting (0.8 s, 2.8 s, 6.8 s).
    static constexpr std::chrono::milliseconds kMicRetryWaits[3] = {
        std::chrono::milliseconds(800), std::chrono::milliseconds(2000), std::chrono::milliseconds(4000)};

    struct Services {
        CallStateService& calls;
        RoomClient& rooms;
        Clock& clock;
        std::shared_ptr<CallsRemoteDataSource> remote;
        std::shared_ptr<PublicRoomsClient> publicRooms;
        std::function<QString()> mediaBaseUrl;
        std::function<QStringList()> candidates;
        // The messenger socket's call events; an empty one means no socket.
        std::function<void(QString conversationId, QString roomName)> sendCallInvite;
        std::function<void(QString conversationId, QString roomName)> sendCallAnswered;
        std::function<void(QString conversationId, QString roomName)> sendCallEnded;
        // The loaded profile's first and last name joined; none without a loaded profile.
        std::function<std::optional<QString>()> profileFullName;
        // A user's avatar URL ("/profile/<id>"), none when the profile has none.
        std::function<QCoro::Task<std::optional<QString>>(QString userId)> fetchAvatar;
    };

    VoiceCallController(CallRouteParams params, Services services, VoiceCallUi& ui, QObject* parent = nullptr);
    ~VoiceCallController() override;

    const CallRouteParams& params() const { return params_; }
    const VoiceCallState& state() const { return state_; }

    // Subscribes to the line registry and starts `initCall` (not waited for).
    void open();
    // Releases listeners and timers; the room stays connected in its line. Runs once.
    void close();

    // A server "call_ended" for `roomName`.
    void onServerCallEnded(const QString& roomName);

    // Connection (voice_call_connect.cpp).
    QCoro::Task<> initCall();
    QCoro::Task<> connect();

    // Hang-up and lines (voice_call_hang_up.cpp).
    QCoro::Task<> hangUp(bool userInitiated = false);
    QCoro::Task<> hangUpAll();
    void navigateBack();
    QCoro::Task<> switchLine(QString roomName);
    void switchToLine(const CallLine& line);

    // The user's microphone switch.
    QCoro::Task<> setMuted(bool muted);

signals:
    void changed();

private:
    bool alive() const { return !closed_ && !state_.isLeaving; }
    void redraw() { emit changed(); }

    // Connection.
    QCoro::Task<> runConnect();
    QCoro::Task<RoomTokenAnswer> requestToken();
    QCoro::Task<std::optional<RoomTokenAnswer>> joinPublicRoom(QString code);
    QCoro::Task<std::optional<QString>> askForGuestName();
    QCoro::Task<> retryMicEnable();
    QCoro::Task<> enableMicrophoneWithin(std::shared_ptr<Room> room);
    void subscribeAllTracks(Room& room, bool onlyMissing);
    std::optional<QString> encryptionKey() const;
    QString mediaUrl() const;
    bool relayOnly() const;
    void sendAnswerOnce();

    // Room events.
    void attachRoom(std::shared_ptr<Room> room);
    void detachRoom();
    void onRoomEvent(const RoomEvent& event);
    void onRoomChanged();
    QCoro::Task<> onParticipantConnected(QString identity);
    void onActiveSpeakers(const QStringList& identities);
    void subscribePublished(const QString& identity, const TrackPublication& track);
    QCoro::Task<> startManualReconnect();
    QCoro::Task<> reconnectOnce();
    QCoro::Task<> fetchParticipantAvatar(QString identity);
    void cancelAutoHangUp();
    void stopRingback();

    // Hang-up.
    QCoro::Task<> hangUpInner();
    void leaveAfterHangUp(bool userInitiated);
    void leaveRoute(const QString& fallback);
    void sendCallEnded(const QString& conversationId, const QString& roomName);

    CallRouteParams params_;
    Services services_;
    VoiceCallUi& ui_;
    VoiceCallState state_;
    bool closed_ = false;
    bool opened_ = false;
    std::unique_ptr<RoomListener> roomListener_;
    QMetaObject::Connection roomChanged_;
    QMetaObject::Connection activeRoom_;
    std::unique_ptr<ClockTimer> autoHangUpTimer_;
};

}  // namespace zorva
