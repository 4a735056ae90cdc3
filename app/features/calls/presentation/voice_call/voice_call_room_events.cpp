// The call screen following its room: events one by one, the change notification, speakers,
// automatic hang-up once everyone left, and its own reconnection with fresh tokens after the room
// is lost for good.

#include "app/core/media_room/room_client.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/presentation/voice_call/call_layout.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

#include <algorithm>

namespace zorva {

namespace {

// Inherits the call operator of every lambda passed in, so std::visit picks a handler by ordinary
// overload resolution. A lambda naming the exact event type beats the generic const auto& one,
// which therefore catches just the events without a handler of their own.
template <class... Ts> struct RoomEventVisitor : Ts... {
    using Ts::operator()...;
};
// Deduces the base classes from the brace list, because the types of lambdas can't be written out
// at the point of use.
template <class... Ts> RoomEventVisitor(Ts...) -> RoomEventVisitor<Ts...>;

// Takes the room by value: the coroutine frame then holds its own reference for as long as the
// disconnect runs, whatever the caller does with its pointer meanwhile.
QCoro::Task<> disconnectBeforeReconnect(std::shared_ptr<Room> room) { co_await room->disconnect(); }

constexpr int kEncryptionNoticeMs = 10000;

}  // namespace

// Switches the controller to one room at a time. Detaching first means that a repeated call never
// leaves two subscriptions delivering the same events, and a null room simply leaves the
// controller detached. It doesn't set state_.room, which the handlers read, so the caller has to
// do that.
void VoiceCallController::attachRoom(std::shared_ptr<Room> room)
{
    detachRoom();
    if (!room)
        return;
    roomChanged_ = QObject::connect(room.get(), &Room::changed, this, &VoiceCallController::onRoomChanged);
    roomListener_ = room->createListener([this](const RoomEvent& event) { onRoomEvent(event); });
    showCameraOfRoom();
    startAudioFlowWatchdog();
}

// Stops both ways in which the room reports to this controller, without disconnecting the room or
// clearing state_.room. Calling it with nothing attached does no harm.
void VoiceCallController::detachRoom()
{
    roomListener_.reset();
    QObject::disconnect(roomChanged_);
}

void VoiceCallController::onRoomEvent(const RoomEvent& event)
{
    if (closed_)
        return;
    std::visit(RoomEventVisitor{
                   [this](const RoomReconnectingEvent&) {
                       // The room is restoring its own connection here. The flag is shared with
                       // startManualReconnect, while manualReconnectRunning tells the controller's
                       // own loop apart.
                       state_.isReconnecting = true;
                       redraw();
                   },
                   [this](const RoomReconnectedEvent&) {
                       // The room recovered by itself, so a later final loss starts again from the
                       // first delay.
                       state_.reconnectAttempts = 0;
                       // The room goes in as a parameter, not a capture: parameters are copied
                       // into the coroutine frame, whereas captures would die with the temporary
                       // lambda at the first suspension. A muted user stays muted, and a failure
                       // to enable the microphone doesn't hold up the rest of the recovery.
                       if (!state_.isMuted && state_.room)
                           startDetached(
                               [](std::shared_ptr<Room> room) -> QCoro::Task<> {
                                   try {
                                       co_await room->setMicrophoneEnabled(true);
                                   } catch (const std::exception&) {
                                   }
                               }(state_.room),
                               QStringLiteral("[VoiceCall]"));
                       startDetached(requestAudioFocus(), QStringLiteral("[VoiceCall]"));
                       startDetached(forceEarpiece(), QStringLiteral("[VoiceCall]"));
                       state_.isReconnecting = false;
                       redraw();
                   },
                   [this](const RoomDisconnectedEvent& e) {
                       qCInfo(lcVoiceCall).noquote() << "[VoiceCall] RoomDisconnectedEvent reason=" + e.reason
                               + " _aiTwinActive=" + (state_.aiTwinActive ? "true" : "false");
                       // With the AI twin active a lost room ends the call instead of being
                       // reconnected. The flag is cleared before the redraw, and the return leaves
                       // just this handler, skipping the reconnection below.
                       if (state_.aiTwinActive) {
                           qCInfo(lcVoiceCall).noquote() << "[VoiceCall] RoomDisconnected during AI twin — ending call";
                           state_.isReconnecting = false;
                           state_.aiTwinActive = false;
                           redraw();
                           if (state_.roomName)
                               services_.calls.unmarkAiTwinActive(*state_.roomName);
                           state_.hangingUp = false;
                           startDetached(hangUp(true), QStringLiteral("[VoiceCall]"));
                           return;
                       }
                       // While leaving, the loss is expected; while the manual loop runs, that
                       // loop already handles it and its next attempt covers this loss too.
                       if (state_.isLeaving || state_.manualReconnectRunning)
                           return;
                       state_.isReconnecting = false;
                       redraw();
                       startDetached(startManualReconnect(), QStringLiteral("[VoiceCall]"));
                   },
                   [this](const LocalTrackPublishedEvent& e) {
                       qCDebug(lcVoiceCall).noquote()
                           << QStringLiteral("[VoiceCall] LocalTrackPublished: sid=%1 muted=%2")
                                  .arg(e.publication.sid, e.publication.muted ? "true" : "false");
                       redraw();
                   },
                   [this](const ParticipantConnectedEvent& e) {
                       // Recording is told of the newcomer before the detached greeting below,
                       // which waits for the avatar request.
                       onRecordingLateJoiner(e.identity);
                       updateTranslationTrackSubscription();
                       applyTranslationDucking();
                       startDetached(onParticipantConnected(e.identity), QStringLiteral("[VoiceCall]"));
                   },
                   [this](const TrackPublishedEvent& e) {
                       subscribePublished(e.identity, e.publication);
                       if (e.identity == call_identities::kTranslator)
                           updateTranslationTrackSubscription();
                       applyTranslationDucking();
                   },
                   [this](const ParticipantDisconnectedEvent& e) {
                       // Recording hears of every departure, even while the user is leaving; only
                       // the redraw is dropped then.
                       onRecordingLeaver(e.identity);
                       if (!state_.isLeaving)
                           redraw();
                   },
                   [this](const ActiveSpeakersChangedEvent& e) { onActiveSpeakers(e.identities); },
                   [this](const TrackSubscribedEvent&) { onRemoteTrackSubscription(); },
                   [this](const TrackUnsubscribedEvent&) { onRemoteTrackSubscription(); },
                   [this](const DataReceivedEvent& e) { handleDataReceived(e); },
                   [](const RoomMetadataChangedEvent&) {},
                   [this](const TrackMutedEvent& e) { followServerMute(e.byServer, e.publication, true); },
                   [this](const TrackUnmutedEvent& e) { followServerMute(e.byServer, e.publication, false); },
                   [this](const MicrophoneAvailabilityEvent& e) {
                       // Lost: the room muted the track; the button shows it. Back: one press
                       // turns it on again.
                       if (!e.available)
                           state_.isMuted = true;
                       noticeMicrophone(e.available ? ui_.texts().voiceMicrophoneBack()
                                                    : ui_.texts().voiceMicrophoneLost(),
                                        e.available ? CallSnackKind::Plain : CallSnackKind::Error);
                       redraw();
                   },
                   [this](const auto&) { redraw(); },
               },
               event);
}

void VoiceCallController::followServerMute(bool byServer, const TrackPublication& track, bool muted)
{
    // The room has muted our microphone on the server's word: the switch shows it, and nothing
    // switches the microphone back on behind the server's back (reconnections, retries). Every
    // other mute (the user's, a lost device) leaves the switch as it is.
    if (byServer && track.source == TrackSource::Microphone)
        state_.isMuted = muted;
    redraw();
}

// Asks the room for one remote track. It serves tracks announced by an event as well as those
// found already present after reconnectOnce, so both follow the same translation rule.
void VoiceCallController::subscribePublished(const QString& identity, const TrackPublication& track)
{
    std::shared_ptr<Room> room = state_.room;
    if (!room)
        return;
    // The translator may offer several languages, and just the chosen one is wanted. With
    // preferredLang "de" only the track named "translation-de" passes, and with translation off
    // none does. Tracks of other participants skip this test.
    if (identity == call_identities::kTranslator
        && (!state_.translationEnabled || track.name != QStringLiteral("translation-") + state_.preferredLang))
        return;
    // Nothing is subscribed by itself: this is what makes a new remote track audible.
    startDetached(
        [](std::shared_ptr<Room> r, QString who, QString sid) -> QCoro::Task<> {
            // A failed request is logged and not repeated here; the coroutine uses its own copies
            // of the room and ids, so it doesn't depend on the controller staying alive.
            try {
                co_await r->setSubscribed(who, sid, true);
            } catch (const std::exception& e) {
                logHandled(lcVoiceCall, QStringLiteral("[AudDbg]   subscribe request FAILED:"), e);
            }
        }(room, identity, track.sid),
        QStringLiteral("[VoiceCall]"));
}

QCoro::Task<> VoiceCallController::onParticipantConnected(QString identity)
{
    // The assistant's arrival doesn't count as an answer, so the ringback goes on. For others it
    // stops before the avatar request, so the sound never waits for the network.
    if (identity != call_identities::kAssistant)
        stopRingback();
    co_await fetchParticipantAvatar(identity);
}

// Works in two passes: the first finds who should be drawn as speaking, the second looks for
// people who speak but can't be heard here and asks for audio recovery.
void VoiceCallController::onActiveSpeakers(const QStringList& identities)
{
    if (closed_ || !state_.room)
        return;
    // The local user is taken as reported, while a remote identity must still be in the room and
    // still flagged as speaking.
    QSet<QString> speaking;
    const QString self = state_.room->localParticipant().identity;
    for (const QString& identity : identities) {
        if (identity == self) {
            speaking.insert(identity);
            continue;
        }
        const RemoteParticipant* p = state_.room->remoteParticipant(identity);
        if (p && p->isSpeaking)
            speaking.insert(identity);
    }
    // The speaker list may be reported again with the same people; comparing the sets spares a
    // redraw when nothing visible has changed.
    if (speaking != state_.activeSpeakerIds) {
        state_.activeSpeakerIds = speaking;
        redraw();
    }
    bool recoveryWanted = false;
    for (const QString& identity : identities) {
        const RemoteParticipant* p = state_.room->remoteParticipant(identity);
        if (!p || !p->isSpeaking || identity == call_identities::kTranslator)
            continue;
        // One audio track that is both subscribed and delivered is enough to be heard. A
        // publication that was merely announced, or subscribed with no track yet, doesn't count.
        const auto audio = p->audioPublications();
        const bool playable = std::any_of(audio.begin(), audio.end(), [](const RemoteTrackPublication* pub) {
            return pub->subscribed && pub->hasTrack;
        });
        if (playable)
            continue;
        // Set before the check below, so recovery is requested on each such event, while the log
        // lines and diagnostics come once per identity remembered in silentSpeakerIds. However
        // many speakers are silent, one request follows the loop.
        recoveryWanted = true;
        if (!state_.silentSpeakerIds.contains(identity)) {
            state_.silentSpeakerIds.insert(identity);
            const auto subscribed = std::count_if(audio.begin(), audio.end(), [](const RemoteTrackPublication* pub) {
                return pub->subscribed && pub->hasTrack;
            });
            qCInfo(lcVoiceCall).noquote()
                << QStringLiteral("[AudioDiag] peer %1 speaking but no playable audio track — pubs=%2 subscribed=%3")
                       .arg(identity)
                       .arg(audio.size())
                       .arg(subscribed);
            logAudioDiagnostics(QStringLiteral("speaker-no-audio"));
        }
    }
    if (recoveryWanted)
        maybeAutoRecoverAudio();
}

void VoiceCallController::onRemoteTrackSubscription()
{
    if (!state_.room || state_.isLeaving)
        return;
    applyTranslationDucking();
    // The list is refreshed before the fullscreen sync, which works from state_ and would
    // otherwise decide on the participants as they were before this track came or went.
    state_.participants = state_.room->remoteParticipants();
    call_layout::syncScreenShareFullscreen(state_);
    redraw();
}

void VoiceCallController::cancelAutoHangUp() { autoHangUpTimer_.reset(); }

// Rereads the room's state as a whole instead of tracking what changed, so it may run any number
// of times. It also backs up onRoomEvent: a disconnected state seen here starts the same
// reconnection.
void VoiceCallController::onRoomChanged()
{
    if (closed_ || !state_.room)
        return;
    const Room& room = *state_.room;
    if (room.connectionState() == RoomConnectionState::Disconnected) {
        // A first connection that failed is not retried: its error stays on screen.
        if (!state_.isLeaving && !state_.isReconnecting && !state_.manualReconnectRunning && !state_.connecting
            && !state_.error)
            startDetached(startManualReconnect(), QStringLiteral("[VoiceCall]"));
        // Returning before the participant list is read keeps the last known people on screen
        // while the connection is down.
        return;
    }
    state_.participants = room.remoteParticipants();
    showCameraOfRoom();
    const auto& people = state_.participants;
    // A participant whose media does not open is silent here: the user is told why, once per cause.
    EncryptionState encryption = EncryptionState::Ok;
    // If participants have different causes, the last one in the list decides.
    for (const auto& person : people)
        if (person.encryption == EncryptionState::DecryptionFailed || person.encryption == EncryptionState::MissingKey)
            encryption = person.encryption;
    // Returning to Ok is stored without a message, so the same trouble is announced again if it
    // comes back later.
    if (encryption != state_.encryptionNotice) {
        state_.encryptionNotice = encryption;
        if (encryption == EncryptionState::DecryptionFailed)
            ui_.showSnack(ui_.texts().voiceEncryptionKeyMismatch(), CallSnackKind::Error, kEncryptionNoticeMs);
        else if (encryption == EncryptionState::MissingKey)
            ui_.showSnack(ui_.texts().voiceEncryptionKeyMissing(), CallSnackKind::Error, kEncryptionNoticeMs);
    }
    if (std::any_of(people.begin(), people.end(),
                    [](const RemoteParticipant& p) { return call_identities::isPerson(p.identity); }))
        state_.hadRemotePeer = true;
    if (state_.ringing && std::any_of(people.begin(), people.end(), [](const RemoteParticipant& p) {
            return p.identity != call_identities::kAssistant;
        }))
        stopRingback();
    redraw();

    // The countdown needs an empty room that a person had joined before; otherwise a call nobody
    // has answered yet would hang itself up. Connecting, ringing and reconnecting also empty the
    // list for a while, so they cancel it.
    if (!people.empty() || state_.connecting || state_.ringing || state_.isReconnecting || state_.manualReconnectRunning
        || !state_.hadRemotePeer) {
        cancelAutoHangUp();
        return;
    }
    // A countdown under way is left alone, or each further change notification would push the
    // hang-up back.
    if (autoHangUpTimer_ && autoHangUpTimer_->isActive())
        return;
    autoHangUpTimer_ = services_.clock.startTimer(kAutoHangUp, false, [this] {
        // Checked again when the time is up, since someone may have returned or the screen may
        // have closed in between.
        if (!alive() || !state_.participants.empty())
            return;
        qCInfo(lcVoiceCall).noquote() << "[VoiceCall] All participants left — auto hanging up";
        startDetached(hangUp(false), QStringLiteral("[VoiceCall]"));
    });
}

// Replaces a lost room by a new one, with a growing count of attempts, until one succeeds, the
// server refuses the token, the attempts run out or the screen goes away. Both the disconnect
// event and the change notification may start it; the flag, set before the first suspension, turns
// the second call away.
QCoro::Task<> VoiceCallController::startManualReconnect()
{
    if (state_.manualReconnectRunning || !alive())
        co_return;
    if (state_.aiTwinActive) {
        qCInfo(lcVoiceCall).noquote() << "[VoiceCall] _startManualReconnect BLOCKED — AI twin active";
        co_return;
    }
    // Without a room name no new token can be requested, so the call ends at once.
    if (!state_.roomName) {
        services_.calls.notifyEnded();
        navigateBack();
        co_return;
    }
    // Becomes null if the controller is destroyed during a wait. After every co_await it has to be
    // checked before members are touched.
    QPointer<VoiceCallController> self(this);
    state_.manualReconnectRunning = true;
    state_.isReconnecting = true;
    cancelAutoHangUp();
    redraw();
    startDetached(playReconnectBeep(), QStringLiteral("[VoiceCall]"));

    while (state_.reconnectAttempts < kMaxReconnectAttempts && alive()) {
        // The delay is read before the count goes up: the first attempt waits entry 0, the second
        // entry 1. The clamp keeps the index inside the table.
        const int delay = kReconnectDelays[std::clamp(state_.reconnectAttempts, 0, kMaxReconnectAttempts - 1)];
        ++state_.reconnectAttempts;
        co_await services_.clock.sleep(std::chrono::seconds(delay));
        if (!self || !alive())
            break;
        bool done = false;
        std::optional<QString> refusal;
        try {
            co_await reconnectOnce();
            done = true;
        } catch (const RoomException& e) {
            logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] reconnect attempt failed"), e);
            // A token the media server refuses is refused again on the next attempt: say so
            // rather than knock until the attempts run out.
            if (e.kind() == RoomError::TokenRefused)
                refusal = callFailureText(e, ui_.texts());
            else if (self && alive())
                startDetached(playReconnectBeep(), QStringLiteral("[VoiceCall]"));
        } catch (const std::exception& e) {
            logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] reconnect attempt failed"), e);
            if (self && alive())
                startDetached(playReconnectBeep(), QStringLiteral("[VoiceCall]"));
        }
        // Comes before looking at the result, because reconnectOnce also returns normally when the
        // controller vanished near its end. On success it has already cleared the flags and the
        // counter.
        if (!self)
            co_return;
        if (done)
            co_return;
        if (refusal) {
            state_.manualReconnectRunning = false;
            state_.isReconnecting = false;
            // The stored error keeps the screen open with its reason, and also stops onRoomChanged
            // from starting another round. Running out of attempts, by contrast, leaves the
            // screen.
            state_.error = refusal;
            if (alive()) {
                services_.calls.notifyEnded();
                redraw();
            }
            co_return;
        }
    }
    if (!self)
        co_return;
    state_.manualReconnectRunning = false;
    if (alive()) {
        services_.calls.notifyEnded();
        navigateBack();
    }
}

// One complete attempt: fresh token, old room closed, new room connected, tracks and devices
// restored. Failure is reported by throwing, which the loop in startManualReconnect turns into
// another try or an end. state_.roomName must be set, as the loop's caller has checked.
QCoro::Task<> VoiceCallController::reconnectOnce()
{
    QPointer<VoiceCallController> self(this);
    const QString roomName = *state_.roomName;
    // The new room starts without a camera: what the lost one last sent decides.
    const bool cameraWanted = state_.cameraEnabled;
    // The local copy keeps the data source alive through the request even if the controller is
    // destroyed meanwhile. Since the token comes first, a failed request leaves the old room
    // untouched for the next attempt.
    std::shared_ptr<CallsRemoteDataSource> remote = services_.remote;
    const RoomTokenAnswer answer = co_await remote->joinRoom(roomName);
    if (!self || !alive())
        throw RoomException(QStringLiteral("screen left"));

    // Must precede the disconnect: otherwise the old room's closing would arrive as a fresh loss
    // of the call.
    detachRoom();
    if (std::shared_ptr<Room> old = state_.room) {
        try {
            // Closing the old room is a courtesy with a time limit; whether it fails or takes too
            // long, the new connection goes ahead.
            co_await withTimeout(disconnectBeforeReconnect(old), services_.clock, kReconnectDisconnectLimit,
                                 QStringLiteral("[VoiceCall]"));
        } catch (const std::exception&) {
        }
        if (!self || !alive())
            throw RoomException(QStringLiteral("screen left"));
    }

    const std::optional<QString> key = params_.e2ee ? params_.e2ee : services_.calls.e2eeKey();
    const std::shared_ptr<Room> room = services_.rooms.createRoom(RoomOptions::forCall(key));
    // Stored before connecting, so if the connection fails, the next attempt finds this room as
    // the old one and disconnects it.
    state_.room = room;
    attachRoom(room);
    co_await room->connect(mediaUrl(), answer.token, ConnectOptions::forCall(relayOnly()));
    if (!self || !alive())
        throw RoomException(QStringLiteral("screen left"));

    // The service receives the room only once it is connected, so it never holds one from a failed
    // attempt.
    services_.calls.setRoom(room, roomName, params_.convId, key);
    // Those already in the new room come with it, not as news: nobody announces their tracks, so
    // what the screen wants of them is asked for here, as for a track announced later.
    for (const RemoteParticipant& p : room->remoteParticipants())
        for (const RemoteTrackPublication& publication : p.publications)
            subscribePublished(p.identity, publication.info);
    // The connection already stands, so a device that won't start doesn't fail the attempt. Both
    // share one try: if the microphone throws, the camera isn't tried.
    try {
        if (!state_.isMuted)
            co_await room->setMicrophoneEnabled(true);
        if (self && cameraWanted)
            co_await room->setCameraEnabled(true);
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    // Held until now so that the new room, perhaps still empty, could neither start a second
    // reconnection nor the automatic hang-up.
    state_.manualReconnectRunning = false;
    state_.reconnectAttempts = 0;
    state_.isReconnecting = false;
    state_.participants = room->remoteParticipants();
    if (!closed_)
        redraw();
    startDetached(requestAudioFocus(), QStringLiteral("[VoiceCall]"));
    startDetached(forceEarpiece(), QStringLiteral("[VoiceCall]"));
}

QCoro::Task<> VoiceCallController::fetchParticipantAvatar(QString identity)
{
    // Each identity is looked up until a URL is found; an empty answer or an error isn't
    // remembered, so the next arrival asks again.
    if (state_.participantAvatars.contains(identity) || !call_identities::isPerson(identity) || !services_.fetchAvatar)
        co_return;
    QPointer<VoiceCallController> self(this);
    // The part before '#' is the user: "42#phone" gives "42", and an identity without '#' is used
    // whole. The result is still stored under the full identity.
    const QString userId = identity.section(QLatin1Char('#'), 0, 0);
    try {
        const std::optional<QString> url = co_await services_.fetchAvatar(userId);
        if (!self)
            co_return;
        // Whether a URL came is all the log says: never the profile itself.
        if (url && !url->isEmpty() && !closed_) {
            qCDebug(lcVoiceCall).noquote() << "[VoiceCall] avatar found for " + identity;
            state_.participantAvatars.insert(identity, *url);
            redraw();
        } else {
            qCDebug(lcVoiceCall).noquote() << "[VoiceCall] No avatar in response for " + identity;
        }
    } catch (const std::exception& e) {
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] Error fetching avatar for ") + identity, e);
    }
}

}  // namespace zorva
