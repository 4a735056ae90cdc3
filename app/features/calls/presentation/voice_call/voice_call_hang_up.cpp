// The call screen ending lines and moving between them: the hang-up (bounded in time), ending
// every line, leaving the route, and switching the shown line.

#include "app/core/router/route_paths.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/presentation/voice_call/in_call_assistant.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"

#include <QPointer>

namespace zorva {

namespace {

// Takes call lines down and decides what the screen shows next. hangUp runs hangUpInner under a
// time limit; the inner part silences the microphone, tells the other side, disconnects the room
// and ends the line, then either switches to a remaining line or lets hangUp leave the route.
// hangUpAll does the same for all lines at once and then leaves. The coroutines share state_,
// whose flags carry decisions between them, and after an await they check that the controller
// still exists before touching it.
QString logFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Takes the shared pointer by value so the coroutine keeps the room alive when the caller has
// stopped waiting for it.
QCoro::Task<> disconnectRoom(std::shared_ptr<Room> room) { co_await room->disconnect(); }

// POST "/messenger/call-ended": best effort, its answer and failure only logged.
QCoro::Task<> postCallEnded(std::shared_ptr<CallsRemoteDataSource> remote, QString conversationId, QString roomName)
{
    try {
        co_await remote->sendCallEnded(conversationId, roomName);
    } catch (const std::exception& e) {
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] call-ended request failed"), e);
    }
}

}  // namespace

// Sends the notice by two independent routes: a throw from the callback is logged and the HTTP
// request still starts. The request is detached and holds its own copies, so the hang-up doesn't
// wait for it.
void VoiceCallController::sendCallEnded(const QString& conversationId, const QString& roomName)
{
    try {
        if (services_.sendCallEnded)
            services_.sendCallEnded(conversationId, roomName);
    } catch (const std::exception& e) {
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] call_ended event failed"), e);
    }
    if (services_.remote)
        startDetached(postCallEnded(services_.remote, conversationId, roomName), QStringLiteral("[VoiceCall]"));
}

QCoro::Task<> VoiceCallController::hangUp(bool userInitiated)
{
    // An automatic hang-up is dropped while another is running, but a user's press gets through.
    // Both guards come before hangingUp is set, so a refused call leaves the state as it was.
    if (state_.hangingUp && !userInitiated)
        co_return;
    if (state_.aiTwinActive && !userInitiated) {
        qCInfo(lcVoiceCall).noquote() << "[VoiceCall] _hangUp() BLOCKED — AI twin active, not user-initiated";
        co_return;
    }
    // Becomes null if the controller is destroyed during an await; members may be read afterwards
    // only if it is still set.
    QPointer<VoiceCallController> self(this);
    state_.hangingUp = true;
    qCInfo(lcVoiceCall).noquote() << QStringLiteral("[VoiceCall] _hangUp() called, _room=%1, _roomName=%2, lines=%3, "
                                                    "_aiTwinActive=%4, userInitiated=%5")
                                         .arg(logFlag(bool(state_.room)),
                                              state_.roomName.value_or(QStringLiteral("null")))
                                         .arg(services_.calls.lineCount())
                                         .arg(logFlag(state_.aiTwinActive), logFlag(userInitiated));
    try {
        // A step that hangs must not keep the user in the call: the inner part goes on alone.
        if (!co_await withTimeout(hangUpInner(), services_.clock, kHangUpLimit, QStringLiteral("[VoiceCall]")))
            qCWarning(lcVoiceCall).noquote() << "[VoiceCall] _hangUp TIMEOUT — forcing navigation";
    } catch (const std::exception& e) {
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] _hangUp error:"), e);
    }
    if (!self || closed_)
        co_return;
    // hangUpInner sets this flag when it has put another line on screen. It is consumed here, and
    // the route stays open for that line.
    if (state_.switchedToOtherLine) {
        state_.switchedToOtherLine = false;
        state_.hangingUp = false;
        redraw();
        co_return;
    }
    if (!state_.isLeaving || userInitiated)
        leaveAfterHangUp(userInitiated);
}

void VoiceCallController::leaveAfterHangUp(bool)
{
    // Set before navigating, so a navigateBack that arrives meanwhile returns early instead of
    // leaving a second time.
    state_.isLeaving = true;
    qCInfo(lcVoiceCall).noquote() << "[VoiceCall] audio cleanup done, navigating back...";
    leaveRoute(QString::fromLatin1(routes::kMessenger));
    qCInfo(lcVoiceCall).noquote() << "[VoiceCall] navigation done";
}

// Pops when there is a page beneath and goes to the fallback route otherwise. A navigation error
// is only logged, so callers can treat leaving as done.
void VoiceCallController::leaveRoute(const QString& fallback)
{
    try {
        if (ui_.canPop())
            ui_.pop();
        else
            ui_.go(fallback);
    } catch (const std::exception& e) {
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] navigation error (ignored):"), e);
    }
}

QCoro::Task<> VoiceCallController::hangUpInner()
{
    QPointer<VoiceCallController> self(this);
    CallStateService& calls = services_.calls;
    if (state_.roomName)
        calls.unmarkAiTwinActive(*state_.roomName);
    cancelAutoHangUp();
    stopRingback();
    audioFlowTimer_.reset();
    // Recording and assistant are stopped while state_.room is still set; the room is given up
    // only further down.
    co_await endRecordingAtHangUp();
    if (!self)
        co_return;
    co_await stopAssistant();
    if (!self)
        co_return;

    // The local copy keeps the room alive through the await even if state_.room is replaced
    // meanwhile. A microphone error doesn't stop the hang-up.
    if (std::shared_ptr<Room> room = state_.room) {
        try {
            co_await room->setMicrophoneEnabled(false);
            qCDebug(lcVoiceCall).noquote() << "[VoiceCall] mic disabled";
        } catch (const std::exception& e) {
            logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] mic disable error:"), e);
        }
        if (!self)
            co_return;
    }

    // The screen's own values win over the service's: with "c1" in params_ and "c2" in the
    // service, "c1" is used. Both are copied before the line is ended, so the later steps name the
    // same call.
    const std::optional<QString> conversation = params_.convId ? params_.convId : calls.conversationId();
    const std::optional<QString> roomName = state_.roomName ? state_.roomName : calls.roomName();
    if (state_.callEndedSent) {
        qCInfo(lcVoiceCall).noquote() << "[VoiceCall] sendCallEnded skipped — already sent for this screen";
    } else if (conversation && roomName) {
        // Set before sending, so a second hang-up or hangUpAll skips the notice for the shown
        // line. If either id is missing the flag stays false and a later attempt can still send.
        state_.callEndedSent = true;
        sendCallEnded(*conversation, *roomName);
        qCInfo(lcVoiceCall).noquote() << "[VoiceCall] sendCallEnded sent (socket+http)";
    }

    detachRoom();
    // Emptying state_.room before the await means code that runs during the disconnect finds no
    // room to use.
    std::shared_ptr<Room> old = std::move(state_.room);
    state_.room.reset();
    if (old) {
        try {
            // This step has its own limit inside the overall one, so a slow disconnect is only
            // logged and the line is still ended below.
            if (!co_await withTimeout(disconnectRoom(old), services_.clock, kHangUpDisconnectLimit,
                                      QStringLiteral("[VoiceCall]")))
                qCWarning(lcVoiceCall).noquote() << "[VoiceCall] room.disconnect() timed out — proceeding anyway";
        } catch (const std::exception& e) {
            logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] room.disconnect() error (ignored):"), e);
        }
        if (!self)
            co_return;
    }

    // Without a room name there is no line to end, so the service is only told that the call is
    // over.
    if (roomName)
        co_await calls.endLine(*roomName);
    else
        calls.notifyEnded();
    if (!self)
        co_return;

    // Counted after the shown line has ended. With A shown and B held, one line is left; if the
    // service reports B as active, the screen moves to B. With no active line the flag stays false
    // and hangUp leaves the route.
    if (calls.lineCount() > 0) {
        if (const auto next = calls.activeLine()) {
            qCInfo(lcVoiceCall).noquote() << QStringLiteral("[VoiceCall] other lines remain (%1), switching to %2")
                                                 .arg(calls.lineCount())
                                                 .arg(next->roomName);
            switchToLine(*next);
            state_.switchedToOtherLine = true;
        }
    }
}

// Has neither of hangUp's guards, so it also runs while a hang-up is in progress or the AI twin is
// active.
QCoro::Task<> VoiceCallController::hangUpAll()
{
    QPointer<VoiceCallController> self(this);
    CallStateService& calls = services_.calls;
    state_.hangingUp = true;
    for (const CallLine& line : calls.allLines()) {
        if (!line.conversationId)
            continue;
        // An unset state_.roomName matches no line. If A is shown and already announced while B is
        // not, only B gets a notice here.
        const bool shown = line.roomName == state_.roomName;
        if (shown && state_.callEndedSent)
            continue;
        if (shown)
            state_.callEndedSent = true;
        sendCallEnded(*line.conversationId, line.roomName);
    }
    detachRoom();
    // Bounded like a single hang-up: the rooms go on disconnecting after the screen left.
    try {
        if (!co_await withTimeout(calls.endCall(), services_.clock, kHangUpLimit, QStringLiteral("[VoiceCall]")))
            qCWarning(lcVoiceCall).noquote() << "[VoiceCall] _hangUpAll TIMEOUT — forcing navigation";
    } catch (const std::exception& e) {
        logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] _hangUpAll error:"), e);
    }
    if (!self)
        co_return;
    // Reached after a timeout or an error too, so the screen lets go of the room and leaves in
    // either case.
    state_.room.reset();
    state_.isLeaving = true;
    if (!closed_)
        leaveRoute(QString::fromLatin1(routes::kMessenger));
}

// Leaves the screen without ending a line or touching the room. The fallback route differs from
// the one used after a hang-up.
void VoiceCallController::navigateBack()
{
    if (state_.isLeaving || closed_)
        return;
    state_.isLeaving = true;
    leaveRoute(QString::fromLatin1(routes::kAssistant));
}

QCoro::Task<> VoiceCallController::switchLine(QString roomName)
{
    if (state_.roomName == roomName)
        co_return;
    QPointer<VoiceCallController> self(this);
    // Saved before the hold, so the line gets back the mute state the user had chosen.
    if (state_.roomName)
        services_.calls.setMutedBeforeHold(*state_.roomName, state_.isMuted);
    co_await services_.calls.holdAndSwitch(roomName);
    if (!self || !alive())
        co_return;
    // Shows the line the service reports as active after the switch, not simply the one asked for;
    // with none, the screen stays as it is.
    if (const auto active = services_.calls.activeLine())
        switchToLine(*active);
}

// Runs without suspending, in a fixed order: save what belongs to the old line while state_ still
// names it, detach its room, overwrite the state, then attach the new room.
void VoiceCallController::switchToLine(const CallLine& line)
{
    if (state_.roomName) {
        services_.calls.setMutedBeforeHold(*state_.roomName, state_.isMuted);
        // Must come before the recording fields are cleared below, while they still describe the
        // old line.
        keepRecordingOnLine();
    }
    if (assistant_)
        assistant_->release(false);
    state_.assistantActive = false;
    state_.assistantSpeaking = false;
    detachRoom();
    state_.room = line.room;
    state_.roomName = line.roomName;
    state_.calleeName = line.calleeName;
    state_.participants = line.room ? line.room->remoteParticipants() : std::vector<RemoteParticipant>{};
    state_.activeSpeakerIds.clear();
    // Restores the line's own mute state: a line muted when it was put on hold comes back muted.
    state_.isMuted = line.mutedBeforeHold;
    state_.connecting = false;
    state_.ringing = false;
    state_.ringbackActive = false;
    state_.isReconnecting = false;
    state_.manualReconnectRunning = false;
    state_.isRecording = false;
    state_.consentPending = false;
    state_.recordingApproved = false;
    state_.transcriptionActive = false;
    state_.error.reset();
    state_.recordingInitiatorId.reset();
    // Derived from who is in the room: transcription counts as active if a participant has the
    // recorder identity, otherwise the false set above stands.
    for (const RemoteParticipant& p : state_.participants)
        if (p.identity == call_identities::kRecorder)
            state_.transcriptionActive = true;
    // Called after the resets, which would otherwise wipe whatever recording state it brings back.
    resumeRecordingOfLine();
    if (line.room) {
        attachRoom(line.room);
        subscribeAllTracks(*line.room, true);
    }
    // Lets the new line be hung up automatically again; left true, hangUp would ignore such calls.
    state_.hangingUp = false;
    if (!closed_)
        redraw();
    qCInfo(lcVoiceCall).noquote() << "[VoiceCall] switched to line: " + line.roomName
            + ", callee: " + line.calleeName.value_or(QStringLiteral("null"));
}

}  // namespace zorva
