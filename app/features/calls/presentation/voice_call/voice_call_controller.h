#pragma once

#include "app/core/media_room/room.h"
#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/domain/call_data_message.h"
#include "app/features/calls/domain/call_event_types.h"
#include "app/features/calls/domain/call_route.h"
#include "app/features/calls/presentation/voice_call/voice_call_state.h"
#include "app/features/messenger/domain/user_search_entity.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zorva {

enum class CallSnackKind;
class CallAudioChannel;
class CallKitPlatform;
class CallStateService;
class CallTonePlayer;
class CallsRemoteDataSource;
class VideoEffectsService;
class Clock;
class ClockTimer;
class PublicRoomsClient;
class RoomClient;
class VoiceCallUi;
class AppLocalizations;
class InCallAssistant;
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
// line switching (voice_call_hang_up.cpp), tones and avatars (voice_call_tones.cpp), audio routing
// (voice_call_audio.cpp), the audio-flow watchdog and recovery (voice_call_watchdog.cpp), the camera
// (voice_call_camera.cpp).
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

        // The sound player; none plays nothing.
        std::function<std::unique_ptr<CallTonePlayer>()> createTonePlayer;
        // The native audio session; none behaves as a channel whose every call fails.
        CallAudioChannel* audio = nullptr;
        // The own avatar without the network. Outer none: no loaded profile (or no cached one);
        // inner none: that profile has no avatar.
        std::function<std::optional<std::optional<QString>>()> loadedProfileAvatar;
        std::function<std::optional<std::optional<QString>>()> cachedProfileAvatar;
        // GET "/profile": its "avatarUrl".
        std::function<QCoro::Task<std::optional<QString>>()> fetchOwnAvatar;
        // The signed-in user's id from the secure store.
        std::function<QCoro::Task<std::optional<QString>>()> ownUserId;
        // GET "/messenger/conversations": the conversation objects.
        std::function<QCoro::Task<QJsonArray>()> conversations;
        // The platform's camera permission (asked when needed); none counts as granted.
        std::function<QCoro::Task<bool>()> requestCameraPermission;
        // Whether the computer has a camera this user may open; unset counts as granted.
        std::function<CameraAccess()> cameraAccess;
        CallKitPlatform* callKit = nullptr;
        VideoEffectsService* videoEffects = nullptr;

        // The messenger socket's invitation naming one invitee (none: the conversation's members).
        std::function<void(QString conversationId, QString roomName, std::optional<QString> inviteeId)> inviteToCall;
        // The user search of the messenger ("/messenger/users/search").
        std::function<QCoro::Task<std::vector<UserSearchEntity>>(QString query)> searchUsers;
        // The AI twin's answers on the messenger socket.
        std::function<void(QString roomName)> acceptAiTwinOffer;
        std::function<void(QString roomName)> declineAiTwinOffer;
        // The public web base URL of room links, without a trailing slash.
        QString publicWebBaseUrl;
        // Makes the in-call assistant for this screen; none leaves the control without effect.
        std::function<std::unique_ptr<InCallAssistant>(VoiceCallController& call)> createAssistant;
    };

    // The consent round's requests go out at these times after it starts.
    static constexpr std::chrono::milliseconds kConsentAttempts[4] = {
        std::chrono::milliseconds(0), std::chrono::milliseconds(2000), std::chrono::milliseconds(4000),
        std::chrono::milliseconds(7000)};
    static constexpr std::chrono::milliseconds kDeclinedLeaveDelay{2000};
    // After a language is chosen, the translator's track is looked for again at these times.
    static constexpr std::chrono::milliseconds kTranslationRechecks[4] = {
        std::chrono::milliseconds(500), std::chrono::milliseconds(1500), std::chrono::milliseconds(3000),
        std::chrono::milliseconds(5000)};
    static constexpr double kDuckedVolume = 0.15;

    // The sound of the ring-back and the beeps.
    static inline const QUrl kRingbackSound{QStringLiteral("qrc:/audio/ringback.wav")};
    static constexpr std::chrono::milliseconds kRingInterval{6200};
    static constexpr double kRingVolume = 0.6;
    static constexpr double kReconnectBeepVolume = 0.5;
    static constexpr std::chrono::milliseconds kReconnectBeep{300};
    static constexpr double kInterruptionBeepVolume = 0.7;
    static constexpr std::chrono::milliseconds kInterruptionBeep{180};
    static constexpr std::chrono::milliseconds kInterruptionPause{350};
    // The output is applied again after these waits, one after another.
    static constexpr std::chrono::milliseconds kOutputReapplyWaits[3] = {
        std::chrono::milliseconds(200), std::chrono::milliseconds(600), std::chrono::milliseconds(1500)};
    static constexpr std::chrono::milliseconds kEarpieceWaits[5] = {
        std::chrono::milliseconds(100), std::chrono::milliseconds(300), std::chrono::milliseconds(700),
        std::chrono::milliseconds(1500), std::chrono::milliseconds(3000)};
    // The audio-flow watchdog.
    static constexpr std::chrono::milliseconds kAudioFlowTick{5000};
    static constexpr std::int64_t kAudioFlowQuietSeconds = 12;
    static constexpr std::int64_t kAutoRecoveryQuietSeconds = 8;
    static constexpr std::int64_t kAutoRecoveryGapSeconds = 10;
    static constexpr std::chrono::milliseconds kRestoreSteps[4] = {
        std::chrono::milliseconds(0), std::chrono::milliseconds(500), std::chrono::milliseconds(1200),
        std::chrono::milliseconds(2500)};
    static constexpr std::chrono::milliseconds kCallKitRestoreSteps[4] = {
        std::chrono::milliseconds(0), std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
        std::chrono::milliseconds(2000)};
    // The camera.
    static constexpr std::chrono::milliseconds kCameraTrackWait{500};
    static constexpr std::chrono::milliseconds kCameraRetryGap{200};
    static constexpr std::chrono::milliseconds kCameraMissingNotice{3000};
    static constexpr std::chrono::milliseconds kEffectReattachWait{300};

    // An output the picker offers.
    struct AudioOutputChoice {
        QString key;   // its type, else its id, else empty
        QString name;  // empty: the picker labels it by its key
        bool operator==(const AudioOutputChoice&) const = default;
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

    // Tones and avatars (voice_call_tones.cpp).
    void startRingback();
    void stopRingback();
    QCoro::Task<> playRingTone(double volume);
    QCoro::Task<> stopRingTone();
    QCoro::Task<> playReconnectBeep();
    // The own avatar from the state holder, then the cache; never the network.
    std::optional<QString> myAvatarUrl();
    QCoro::Task<> loadMyAvatar();
    QCoro::Task<> loadCalleeAvatar();

    // Audio routing (voice_call_audio.cpp).
    QCoro::Task<> toggleMute();
    // The outputs the picker offers: the native list, else the phone and the loudspeaker.
    QCoro::Task<std::vector<AudioOutputChoice>> audioOutputChoices();
    QCoro::Task<> setAudioOutput(QString output);
    QCoro::Task<> applyAudioOutput(QString output);
    QCoro::Task<> forceEarpiece();
    // The window became active again while a room is connected.
    QCoro::Task<> reactivateAudio();
    void onAudioRouteEvent(const QVariant& event);
    QCoro::Task<> onNativeAudioEvent(QString method, QVariant arguments);
    QCoro::Task<> playInterruptionBeeps();

    // The audio-flow watchdog and audio recovery (voice_call_watchdog.cpp).
    void startAudioFlowWatchdog();
    QCoro::Task<> audioFlowTick();
    void maybeAutoRecoverAudio();
    QCoro::Task<> restoreAudioAfterInterruption();
    QCoro::Task<> restoreAudioAfterCallKit();
    void logAudioDiagnostics(const QString& tag) const;
    const QMap<QString, int>& audioStallTicks() const { return audioStallTicks_; }
    const QMap<QString, std::int64_t>& audioBytesBySid() const { return audioBytesBySid_; }

    // The camera (voice_call_camera.cpp).
    QCoro::Task<> toggleCamera();
    QCoro::Task<> flipCamera();

    // The screen-share view: the user leaves full-screen, or taps the share to enter it.
    void exitScreenShareFullscreen();
    void enterScreenShareFullscreen();

    // Recording consent and recording (voice_call_recording.cpp). Data messages go out with a
    // room-unique "msgId"; received ones are checked (strict UTF-8, one object, the initiator's
    // kinds only from that initiator, duplicates dropped) before they change anything.
    void toggleRecordingWithConsent(bool forTranscription = false);
    void requestRecordingConsent();
    void handleDataReceived(const DataReceivedEvent& event);
    void broadcastData(OrderedJson message);
    void sendDataTo(const QStringList& identities, OrderedJson message);
    QCoro::Task<> startRecording();
    QCoro::Task<> startTranscription();
    QCoro::Task<> stopRecording();
    void endRecordingSession();
    // The answer of the open consent dialog.
    void respondToConsent(bool accepted);
    // The identity this screen's messages carry before their counter.
    QString localIdentity() const;

    // Live translation (voice_call_translation.cpp).
    QCoro::Task<> showLangPicker();
    QCoro::Task<> toggleTranslation(bool on);
    QCoro::Task<> setPreferredLang(QString code);
    // The language the others speak to the translator: the interface's language when the
    // translator knows it, else Russian.
    QString sourceLang() const;
    void updateTranslationTrackSubscription();
    void applyTranslationDucking();

    // The in-call assistant (its control's two actions).
    QCoro::Task<> startAssistant();
    QCoro::Task<> stopAssistant();
    InCallAssistant* assistant() const { return assistant_.get(); }
    // For the assistant: its status changed (listening, speaking, off).
    void onAssistantChanged(bool active, bool speaking);
    // The call's microphone, as the assistant switches it.
    QCoro::Task<> setCallMicrophone(bool enabled);
    std::optional<QString> currentRoomName() const;
    // The display names of the remote participants.
    QStringList participantNames() const;
    const AppLocalizations& uiTexts() const;
    // A call invitation for this room to a conversation's members.
    void inviteToCurrentRoom(const QString& conversationId);

    // Adding participants, the room link, minimizing (voice_call_invite.cpp).
    QCoro::Task<> addParticipant();
    void copyRoomLink();
    void minimizeCall();
    // The room link for `code`: the public web base URL, "/room/" and the escaped code.
    static QString roomLink(const QString& publicWebBaseUrl, const QString& code);

    // The AI twin (voice_call_ai_twin.cpp).
    void onAiTwinOffer(const AiTwinEvent& event);
    void onAiTwinJoined(const AiTwinEvent& event);
    void onAiTwinLeft(const AiTwinEvent& event);
    bool aiTwinOfferShown() const { return aiTwinOfferShown_; }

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
    // Tells the user what became of the microphone (missing, lost mid-call, back), long enough to
    // read twice.
    void noticeMicrophone(const QString& text, CallSnackKind kind);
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
    void onRemoteTrackSubscription();
    void subscribePublished(const QString& identity, const TrackPublication& track);
    // The server's mute of our microphone is the screen's mute.
    void followServerMute(bool byServer, const TrackPublication& track, bool muted);
    QCoro::Task<> startManualReconnect();
    QCoro::Task<> reconnectOnce();
    QCoro::Task<> fetchParticipantAvatar(QString identity);
    void cancelAutoHangUp();
    void scheduleRing();
    QCoro::Task<> requestAudioFocus();
    QCoro::Task<> setAudioOutputOnChannel(QString output);
    QCoro::Task<> setSpeakerphone(bool on);
    QCoro::Task<> setMicrophone(bool enabled);
    QCoro::Task<> resubscribe(std::shared_ptr<Room> room, QString identity, QString sid, std::chrono::milliseconds gap,
                              bool logFailure);
    bool hasLocalVideoTrack() const;
    // The camera belongs to the room: `cameraEnabled` shows whether its camera track is published
    // and unmuted, so a screen that takes a line over (after the back arrow, a line switch, a
    // rejoin) never says "off" while the others still get the picture.
    static bool roomSendsCamera(const Room& room);
    void showCameraOfRoom();

    // Recording.
    void sendConsentRequestWithRetry(QString initiatorId, QString initiatorName);
    void onConsentRequest(const QString& sender, const QJsonObject& message);
    QCoro::Task<> showConsentDialog(QString initiatorId, QString initiatorName, bool forTranscription,
                                    bool recordingActive);
    void onConsentResponse(const QString& sender, const QJsonObject& message);
    void checkAllConsented();
    QCoro::Task<> startApprovedSession(bool lateJoinerAgreed);
    // Starts the recorder; the failure in the user's words, none when it runs (or without a room
    // name).
    QCoro::Task<std::optional<QString>> startRecorderFor(bool withAi);
    void onRecordingApproved(const QString& sender, const QJsonObject& message);
    void onRecordingDenied(const QJsonObject& message);
    void onRecordingDeniedLate(const QJsonObject& message);
    void onRecordingEnded();
    void onTranscriptionStatus(const QString& sender, const QJsonObject& message);
    void onRecordingLateJoiner(const QString& identity);
    void onRecordingLeaver(const QString& identity);
    void resetRecordingState();
    // The recording this screen knows goes with its line when the screen lets the line go, and
    // comes back from it when a screen takes the line (while its initiator is still in the room).
    void keepRecordingOnLine();
    void resumeRecordingOfLine();
    void closeConsentDialog();
    QCoro::Task<> endRecordingAtHangUp();
    void publish(const QStringList& identities, OrderedJson message);
    QString localName() const;
    // The room's display name of a remote participant (the localized stand-in when it has none).
    QString participantName(const QString& identity) const;
    // Whether an initiator's message of `type` from `sender` may act on the recording this screen
    // knows: the known session's initiator alone, and while a recording runs whose initiator is
    // unknown, nobody (but the first request for a recorder found running at joining).
    bool speaksForRecording(const QString& type, const QString& sender) const;
    void later(std::chrono::milliseconds delay, std::function<void()> step);
    QCoro::Task<> declineAndLeave();

    // Translation.
    QCoro::Task<> startServerTranslator();
    QCoro::Task<> stopServerTranslator();
    QCoro::Task<> setServerLang(QString roomName, QString code);

    // AI twin.
    QCoro::Task<> showAiTwinOfferDialog(QString name, QString offerRoom);
    std::optional<QString> matchingRoomName() const;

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
    QMetaObject::Connection audioRoute_;
    std::unique_ptr<ClockTimer> autoHangUpTimer_;
    std::unique_ptr<CallTonePlayer> ringPlayer_;
    std::unique_ptr<ClockTimer> ringTimer_;
    std::unique_ptr<ClockTimer> audioFlowTimer_;
    QMap<QString, std::int64_t> audioBytesBySid_;
    QMap<QString, int> audioStallTicks_;
    std::optional<Instant> lastAutoRecoveryAt_;

    SeenDataMessageIds seenDataMsgIds_;
    // Receivers only compare ids: a counter that restarted at 0 after a rejoin would repeat ids the
    // others still hold, and they would drop the new messages as duplicates.
    std::uint32_t dataMsgCounter_ = QRandomGenerator::global()->bounded(1u << 30);
    // Initiators whose running recording this screen declined to join (it leaves on its own).
    QSet<QString> declinedRunningFrom_;
    // The recorder ran when this screen joined, so who started it is unknown here: until a session
    // is known, the first participant to ask this screen's consent for it is taken as its initiator.
    bool recorderStarterUnknown_ = false;
    std::vector<std::unique_ptr<ClockTimer>> oneShots_;
    bool aiTwinOfferShown_ = false;
    bool aiTwinOfferAccepted_ = false;
    std::unique_ptr<InCallAssistant> assistant_;
};

}  // namespace zorva
