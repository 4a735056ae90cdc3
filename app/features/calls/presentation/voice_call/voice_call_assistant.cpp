// The call screen's side of the in-call assistant: the control's two actions and what the
// assistant needs of the call (its microphone, names, room, invitations).

#include "app/core/utils/log.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/voice_call/in_call_assistant.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"

namespace zorva {

// The assistant is made at the first start and kept for later ones. Nothing starts while one is
// active, when the call is not alive, or when no assistant can be made. The active flag is set in
// onAssistantChanged, not here.
QCoro::Task<> VoiceCallController::startAssistant()
{
    if (state_.assistantActive || !alive())
        co_return;
    if (!assistant_ && services_.createAssistant)
        assistant_ = services_.createAssistant(*this);
    if (!assistant_)
        co_return;
    co_await assistant_->start();
}

QCoro::Task<> VoiceCallController::stopAssistant()
{
    if (assistant_)
        co_await assistant_->stop();
}

void VoiceCallController::onAssistantChanged(bool active, bool speaking)
{
    if (closed_)
        return;
    state_.assistantActive = active;
    state_.assistantSpeaking = speaking;
    redraw();
}

// Shows the new mute state before the room has switched, while toggleMute waits for the room
// first. An error from the room goes on to the caller.
QCoro::Task<> VoiceCallController::setCallMicrophone(bool enabled)
{
    if (closed_)
        co_return;
    // This copy keeps the room alive through the await, even if the state lets go of it meanwhile.
    std::shared_ptr<Room> room = state_.room;
    state_.isMuted = !enabled;
    redraw();
    if (room)
        co_await room->setMicrophoneEnabled(enabled);
}

std::optional<QString> VoiceCallController::currentRoomName() const { return state_.roomName; }

QStringList VoiceCallController::participantNames() const
{
    QStringList names;
    for (const RemoteParticipant& p : state_.participants)
        names << (p.name.isEmpty() ? p.identity : p.name);
    return names;
}

const AppLocalizations& VoiceCallController::uiTexts() const { return ui_.texts(); }

// Needs a room to invite to. The fuller invitation is preferred, the plain one is the fallback,
// and without either nothing is sent.
void VoiceCallController::inviteToCurrentRoom(const QString& conversationId)
{
    if (!state_.roomName)
        return;
    if (services_.inviteToCall)
        services_.inviteToCall(conversationId, *state_.roomName, std::nullopt);
    else if (services_.sendCallInvite)
        services_.sendCallInvite(conversationId, *state_.roomName);
}

}  // namespace zorva
