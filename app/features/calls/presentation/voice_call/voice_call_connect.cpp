// The call screen's way into a line: switching to the conversation's existing line, adopting the
// active line, or connecting a new room (tokens, public-room dialogs, key, relay rule, manual
// subscription, microphone).

#include "app/core/media_room/room_client.h"
#include "app/core/platform/call_audio_channel.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/domain/call_media_rules.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

namespace zorva {

namespace {

// Long enough to read twice: the call screen stays as it is, without the microphone.
constexpr int kMicrophoneNoticeMs = 8000;

// Runs detached, so it takes its arguments by value: the caller's loop variables may be gone
// before the room answers. A failure is logged and costs only that one track.
QCoro::Task<> subscribeQuietly(std::shared_ptr<Room> room, QString identity, QString sid)
{
    try {
        co_await room->setSubscribed(identity, sid, true);
    } catch (const std::exception& e) {
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] subscribe failed for ") + identity, e);
    }
}

QString errorText(const std::exception& error) { return redactText(QString::fromUtf8(error.what())); }

}  // namespace

// Looks for a line in three steps: another line of the same conversation, the active line, and
// only then connect(). A background connect is waited for in between, so that the line it brings
// can be adopted instead of a second room being opened.
QCoro::Task<> VoiceCallController::initCall()
{
    QPointer<VoiceCallController> self(this);
    CallStateService& calls = services_.calls;

    // A call of this conversation already has a line: show that line instead.
    if (params_.convId && calls.lineCount() > 0) {
        // The line of the room this screen was opened for is skipped, otherwise the screen would
        // replace itself with its own route. With no room in params_, a line of the conversation
        // matches whatever its room name.
        for (const CallLine& line : calls.allLines()) {
            if (line.conversationId != params_.convId || params_.room == line.roomName)
                continue;
            co_await calls.holdAndSwitch(line.roomName);
            if (!self || closed_)
                co_return;
            CallRouteParams existing;
            existing.room = line.roomName;
            existing.convId = line.conversationId;
            state_.isLeaving = true;
            ui_.replaceAfterFrame(callRouteLocation(existing));
            co_return;
        }
    }

    if (calls.isBackgroundConnecting()) {
        qCInfo(lcVoiceCall).noquote() << "[VoiceCall] waiting for background connect...";
        co_await withTimeout(calls.waitForBackgroundConnect(), services_.clock, kBackgroundWait,
                             QStringLiteral("[VoiceCall]"));
        if (!self || closed_)
            co_return;
    }

    const std::shared_ptr<Room> room = calls.room();
    if (calls.lineCount() == 0 || !room) {
        co_await connect();
        co_return;
    }

    // Adopt the active line, whichever call it belongs to: no new server call.
    state_.room = room;
    state_.roomName = calls.roomName();
    state_.connecting = false;
    state_.participants = room->remoteParticipants();
    for (const RemoteParticipant& p : state_.participants)
        if (p.identity == call_identities::kRecorder)
            state_.transcriptionActive = true;
    resumeRecordingOfLine();
    attachRoom(room);
    subscribeAllTracks(*room, true);
    // A screen that takes a call over knows nobody's picture yet: each tile shows its own person's.
    for (const RemoteParticipant& p : state_.participants)
        startDetached(fetchParticipantAvatar(p.identity), QStringLiteral("[VoiceCall]"));
    if (params_.incoming)
        sendAnswerOnce();
    state_.settingUp = false;
    redraw();
    if (params_.incoming)
        co_await restoreAudioAfterCallKit();
}

// Prepares the screen, then lets runConnect do the work and turns its exceptions into the error
// view. On success runConnect has already cleared settingUp and connecting itself.
QCoro::Task<> VoiceCallController::connect()
{
    QPointer<VoiceCallController> self(this);
    CallStateService& calls = services_.calls;
    if (params_.incoming && params_.room && calls.isAnsweredElsewhere(*params_.room)) {
        qCInfo(lcVoiceCall).noquote() << "[VoiceCall] _connect ABORTED: " + *params_.room
                + " already answered on another device";
        state_.settingUp = false;
        if (!closed_) {
            state_.connecting = false;
            navigateBack();
        }
        co_return;
    }
    if (params_.calleeAvatar && !params_.calleeAvatar->isEmpty())
        state_.calleeAvatarUrl = params_.calleeAvatar;
    else
        startDetached(loadCalleeAvatar(), QStringLiteral("[VoiceCall]"));
    startDetached(loadMyAvatar(), QStringLiteral("[VoiceCall]"));
    if (params_.incoming) {
        try {
            co_await services_.rooms.setSpeakerphoneOn(false);
        } catch (const std::exception&) {
        }
        if (!self || closed_)
            co_return;
    }
    // An incoming call gets no ringback, nor does a public code opened with neither a room nor the
    // outgoing flag.
    if (!params_.incoming && (params_.room || params_.outgoing)) {
        state_.ringing = true;
        redraw();
        startRingback();
    }

    // Stays empty both after success and after an early return of runConnect, such as a cancelled
    // public-room dialog; the state then remains as runConnect left it.
    std::optional<QString> failure;
    try {
        co_await runConnect();
    } catch (const std::exception& e) {
        // The log keeps what happened; the screen says it in words.
        qCWarning(lcVoiceCall).noquote() << "[VoiceCall] _connect() error: " + errorText(e);
        // The screen may have gone while the room connected: its words are read only while it lives.
        if (self)
            failure = callFailureText(e, ui_.texts());
    }
    if (!self || !failure)
        co_return;
    state_.settingUp = false;
    state_.error = failure;
    state_.connecting = false;
    // A tone over the error view would tell the user the call still rings.
    stopRingback();
    if (!closed_)
        redraw();
}

// The order matters: token, room name, invite, room, connection, registration with
// CallStateService, subscriptions, microphone. Errors from the token request and the connection
// pass up to connect(); the microphone step handles its own, so a call can start without it.
QCoro::Task<> VoiceCallController::runConnect()
{
    QPointer<VoiceCallController> self(this);
    CallStateService& calls = services_.calls;

    std::optional<RoomTokenAnswer> answer;
    if (params_.publicCode) {
        answer = co_await joinPublicRoom(*params_.publicCode);
        if (!answer)
            co_return;  // cancelled or gone: already left
    } else {
        answer = co_await requestToken();
    }
    if (!self || closed_)
        co_return;

    // The server's name wins, then the one the screen was opened with. With neither, the clock
    // gives it: 1700000000000 ms becomes "room-1700000000000".
    const QString roomName = answer->roomName ? *answer->roomName
        : params_.room                        ? *params_.room
                       : QStringLiteral("room-%1").arg(services_.clock.now().millisecondsSinceEpoch());
    state_.roomName = roomName;

    // Sent for an outgoing call that had no room until now, as the invite carries the name just
    // settled. A failed invite is logged and the connection goes on.
    if (params_.outgoing && !params_.room && params_.convId && services_.sendCallInvite) {
        try {
            services_.sendCallInvite(*params_.convId, roomName);
        } catch (const std::exception& e) {
            qCWarning(lcVoiceCall).noquote() << "[VoiceCall] outgoing sendCallInvite failed: " + errorText(e);
        }
    }

    // One key serves both the room options here and setRoom below, so the line is registered with
    // the key its room was created with.
    const std::optional<QString> key = encryptionKey();
    const std::shared_ptr<Room> room = services_.rooms.createRoom(RoomOptions::forCall(key));
    state_.room = room;
    attachRoom(room);

    co_await room->connect(mediaUrl(), answer->token, ConnectOptions::forCall(relayOnly()));
    if (!self || closed_)
        co_return;

    // Registered only once connected: a connection that throws never gets as far as
    // CallStateService.
    calls.setRoom(room, roomName, params_.convId, key, params_.callee);
    if (services_.audio) {
        try {
            co_await services_.audio->enableCallAudioMix();
        } catch (const std::exception& e) {
            if (self)
                qCInfo(lcVoiceCall).noquote() << "[CallAudio] enableCallAudioMix failed: " + errorText(e);
        }
        if (!self || closed_)
            co_return;
    }
    if (params_.incoming)
        sendAnswerOnce();
    state_.participants = room->remoteParticipants();
    redraw();
    for (const RemoteParticipant& p : state_.participants)
        startDetached(fetchParticipantAvatar(p.identity), QStringLiteral("[VoiceCall]"));

    // Nothing is subscribed by itself: every track of a person is asked for here, the
    // translator's only in the listener's language.
    for (const RemoteParticipant& p : room->remoteParticipants()) {
        // Other participants have each publication requested. The translator's are filtered by
        // kind and name: with preferredLang "de" only the audio named "translation-de" passes, and
        // nothing while translation is off.
        for (const RemoteTrackPublication& pub : p.publications) {
            if (p.identity == call_identities::kTranslator) {
                if (!state_.translationEnabled || pub.info.kind != TrackKind::Audio
                    || pub.info.name != QStringLiteral("translation-") + state_.preferredLang)
                    continue;
            }
            startDetached(subscribeQuietly(room, p.identity, pub.info.sid), QStringLiteral("[VoiceCall]"));
        }
    }

    const auto& remotes = room->remoteParticipants();
    if (std::any_of(remotes.begin(), remotes.end(),
                    [](const RemoteParticipant& p) { return p.identity == call_identities::kRecorder; })) {
        // The recorder's presence shows that a recording runs but not who started it. The local
        // participant fills the initiator fields, and recorderStarterUnknown_ notes that the real
        // starter is not known.
        state_.isRecording = true;
        state_.recordingApproved = true;
        state_.recordingInitiatorId = room->localParticipant().identity;
        state_.recordingInitiatorName = room->localParticipant().name;
        recorderStarterUnknown_ = true;
        redraw();
    }
    // The assistant alone does not count as an answer, so its presence leaves the ringback
    // playing.
    if (std::any_of(remotes.begin(), remotes.end(),
                    [](const RemoteParticipant& p) { return p.identity != call_identities::kAssistant; }))
        stopRingback();

    // Bounded by kAudioStepLimit, because a focus request that never returns would keep the screen
    // in its connecting state.
    co_await withTimeout(requestAudioFocus(), services_.clock, kAudioStepLimit, QStringLiteral("[VoiceCall]"));
    if (!self || closed_)
        co_return;
    co_await enableMicrophoneWithin(room);
    if (!self || closed_)
        co_return;
    state_.settingUp = false;
    state_.connecting = false;
    redraw();
    startDetached(forceEarpiece(), QStringLiteral("[VoiceCall]"));
    startDetached(retryMicEnable(), QStringLiteral("[VoiceCall]"));
}

// A known room is joined, otherwise the server is asked for a new one. The local shared_ptr keeps
// the data source alive should the controller go during the request.
QCoro::Task<RoomTokenAnswer> VoiceCallController::requestToken()
{
    std::shared_ptr<CallsRemoteDataSource> remote = services_.remote;
    if (params_.room)
        co_return co_await remote->joinRoom(*params_.room);
    co_return co_await remote->createRoomToken();
}

// An empty result means stop without an error: the screen has closed, or the user cancelled and
// was navigated back. An exception from the guest join is not caught here and becomes the error
// view in connect().
QCoro::Task<std::optional<RoomTokenAnswer>> VoiceCallController::joinPublicRoom(QString code)
{
    QPointer<VoiceCallController> self(this);
    std::shared_ptr<PublicRoomsClient> publicRooms = services_.publicRooms;
    std::shared_ptr<CallsRemoteDataSource> remote = services_.remote;

    // A failed lookup is no error: the dialog offers the room without its details.
    std::optional<PublicRoomInfo> info;
    try {
        info = co_await publicRooms->info(code);
    } catch (const std::exception& e) {
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] public room lookup failed"), e);
    }
    if (!self || closed_)
        co_return std::nullopt;
    if (info) {
        if (info->creatorName && !info->creatorName->isEmpty())
            state_.creatorName = info->creatorName;
        if (info->creatorAvatar)
            state_.creatorAvatar = info->creatorAvatar;
        redraw();
    }

    const std::optional<QString> password = co_await ui_.showJoinRoomDialog(info);
    if (!self || closed_)
        co_return std::nullopt;
    if (!password) {
        navigateBack();
        co_return std::nullopt;
    }

    // C++ allows no co_await inside a catch handler, so the flag carries the failure out to the
    // guest path below.
    bool signedInFailed = false;
    try {
        co_return co_await remote->joinPublicRoom(code, *password);
    } catch (const std::exception& e) {
        // Signed out, refused or wrong password: the guest join is the way in.
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] public join-auth failed, joining as guest"), e);
        signedInFailed = true;
    }
    if (!self || closed_ || !signedInFailed)
        co_return std::nullopt;

    const std::optional<QString> name = co_await askForGuestName();
    if (!self || closed_)
        co_return std::nullopt;
    if (!name) {
        navigateBack();
        co_return std::nullopt;
    }
    co_return co_await publicRooms->joinAsGuest(code, *name, *password);
}

// The profile's name is used without asking; the dialog comes up only when the hook is missing or
// gives no name or an empty one.
QCoro::Task<std::optional<QString>> VoiceCallController::askForGuestName()
{
    if (services_.profileFullName) {
        const std::optional<QString> name = services_.profileFullName();
        if (name && !name->isEmpty())
            co_return name;
    }
    co_return co_await ui_.askGuestName(state_.creatorName);
}

// Tries once within kAudioStepLimit and only logs a timeout or a failure, apart from the notice
// for a missing microphone, so runConnect carries on. retryMicEnable repeats the attempt later.
QCoro::Task<> VoiceCallController::enableMicrophoneWithin(std::shared_ptr<Room> room)
{
    QPointer<VoiceCallController> self(this);
    try {
        if (!co_await withTimeout(room->setMicrophoneEnabled(true), services_.clock, kAudioStepLimit,
                                  QStringLiteral("[VoiceCall]")))
            qCWarning(lcVoiceCall).noquote() << "[VoiceCall] microphone enable timed out";
    } catch (const RoomException& e) {
        // RoomException derives from std::exception, so its handler has to come first or the
        // missing-microphone notice would never be shown.
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] microphone enable failed"), e);
        // The call goes on without it: the user hears the others and is told why they do not hear
        // the user.
        if (self && e.kind() == RoomError::MicrophoneMissing)
            noticeMicrophone(ui_.texts().voiceMicrophoneMissing(), CallSnackKind::Error);
    } catch (const std::exception& e) {
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] microphone enable failed"), e);
    }
}

void VoiceCallController::noticeMicrophone(const QString& text, CallSnackKind kind)
{
    ui_.showSnack(text, kind, kMicrophoneNoticeMs);
}

// Asks for the microphone again after each wait, even when an earlier try worked. The waits add
// up: with 1 s and 3 s, for example, the tries would come about 1 s and 4 s after the start.
QCoro::Task<> VoiceCallController::retryMicEnable()
{
    QPointer<VoiceCallController> self(this);
    for (const auto wait : kMicRetryWaits) {
        co_await services_.clock.sleep(wait);
        if (!self || !alive())
            co_return;
        // A muted user is passed over for this round only; enabling here would open the microphone
        // against their choice.
        if (state_.isMuted)
            continue;
        const std::shared_ptr<Room> room = state_.room;
        if (!room)
            continue;
        try {
            co_await room->setMicrophoneEnabled(true);
        } catch (const std::exception&) {
        }
        if (!self)
            co_return;
    }
}

// Goes through all audio before any video, so that voices are requested first. With onlyMissing a
// publication is skipped only if it is subscribed and has its track; one subscribed without a
// track is asked for again.
void VoiceCallController::subscribeAllTracks(Room& room, bool onlyMissing)
{
    // The detached requests hold this pointer, not the reference, so state_.room must already be
    // the room passed in, as initCall arranges.
    std::shared_ptr<Room> shared = state_.room;
    for (const TrackKind kind : {TrackKind::Audio, TrackKind::Video}) {
        for (const RemoteParticipant& p : room.remoteParticipants()) {
            for (const RemoteTrackPublication& pub : p.publications) {
                if (pub.info.kind != kind || (onlyMissing && pub.subscribed && pub.hasTrack))
                    continue;
                startDetached(subscribeQuietly(shared, p.identity, pub.info.sid), QStringLiteral("[VoiceCall]"));
            }
        }
    }
}

// The key from params_ wins; without it the active line's key is used, and with no active line
// there is none.
std::optional<QString> VoiceCallController::encryptionKey() const
{
    if (params_.e2ee)
        return params_.e2ee;
    const auto active = services_.calls.activeLine();
    return active ? active->e2eeKey : std::nullopt;
}

QString VoiceCallController::mediaUrl() const
{
    return callMediaUrl(services_.mediaBaseUrl ? services_.mediaBaseUrl() : QString());
}

// Unset hooks go in as an empty list and an empty string; the decision itself lies with
// callRelayOnly.
bool VoiceCallController::relayOnly() const
{
    return callRelayOnly(services_.candidates ? services_.candidates() : QStringList(),
                         services_.mediaBaseUrl ? services_.mediaBaseUrl() : QString());
}

// Both ways into a line, adopting and connecting, end up here for an incoming call. The room is
// marked before the send, so a later call for the same room returns early, and an exception from
// the send does not disturb the call.
void VoiceCallController::sendAnswerOnce()
{
    CallStateService& calls = services_.calls;
    if (!params_.convId || !state_.roomName || calls.didSelfAnswer(*state_.roomName))
        return;
    calls.markSelfAnswered(*state_.roomName);
    try {
        if (services_.sendCallAnswered)
            services_.sendCallAnswered(*params_.convId, *state_.roomName);
    } catch (const std::exception&) {
    }
}

}  // namespace zorva
