/*
 * Turns the calls' realtime messages into typed Qt signals. The constructor attaches one handler
 * per event name to the session, and each handler gets a decoded value and emits the matching
 * signal, so nothing about a call is remembered between events. One name, "group_call_ended", goes
 * through a decoder of its own, because its payload decides which type and which signal it
 * becomes.
 */
#include "app/features/calls/data/call_events.h"

#include "app/core/realtime/realtime_event.h"
#include "app/core/utils/log.h"

#include <variant>

namespace zorva {

namespace {

// "group_call_ended" serves two meanings: the end of a call the client takes part in (it names the
// call) and the close of a group's call room (it names the group only).
using GroupCallEnd = std::variant<GroupCallUpdate, GroupCallRoomEnded>;

GroupCallEnd decodeGroupCallEnd(const QJsonObject& json)
{
    // The key's presence alone picks the type, not its value: {"groupCallId": "gc1"} decodes as a
    // GroupCallUpdate, {"conversationId": "g1"} as a GroupCallRoomEnded. A payload with both keys
    // counts as the end of a call.
    if (json.contains(QLatin1String("groupCallId")))
        return GroupCallUpdate::fromJson(json);
    return GroupCallRoomEnded::fromJson(json);
}

}  // namespace

CallEvents::CallEvents(RealtimeSession& session, QObject* parent) : QObject(parent)
{
    onDecodedEvent<IncomingCall>(session, "call_invite", this, [this](const IncomingCall& v) {
        // Logs the room name alone: the invitation can also carry the call's e2eeKey, which must
        // stay out of the log.
        qCDebug(lcSocket).noquote() << "[Socket] call_invite received for room" << v.roomName;
        emit callInvite(v);
    });
    onDecodedEvent<CallRoomEvent>(session, "call_ended", this, [this](const auto& v) { emit callEnded(v); });
    onDecodedEvent<CallRoomEvent>(session, "call_answered", this, [this](const auto& v) { emit callAnswered(v); });
    onDecodedEvent<AiTwinEvent>(session, "call_ai_twin_offer", this, [this](const auto& v) { emit aiTwinOffer(v); });
    onDecodedEvent<AiTwinEvent>(session, "call_ai_twin_joined", this, [this](const auto& v) { emit aiTwinJoined(v); });
    onDecodedEvent<AiTwinEvent>(session, "call_ai_twin_left", this, [this](const auto& v) { emit aiTwinLeft(v); });
    onDecodedEvent<GroupCallRoomStarted>(session, "group_call_started", this,
                                         [this](const auto& v) { emit groupCallStarted(v); });
    // The decoder is passed as a function because a variant has no fromJson of its own; the
    // alternative it returns selects exactly one of the two signals.
    onDecodedEvent(session, "group_call_ended", this, decodeGroupCallEnd, [this](const GroupCallEnd& end) {
        if (const auto* update = std::get_if<GroupCallUpdate>(&end))
            emit gcEnded(*update);
        else
            emit groupCallEnded(std::get<GroupCallRoomEnded>(end));
    });
    onDecodedEvent<GroupCallUpdate>(session, "group_call_status", this, [this](const auto& v) { emit gcStatus(v); });
    onDecodedEvent<GroupCallUpdate>(session, "group_call_kicked", this, [this](const auto& v) { emit gcKicked(v); });
    onDecodedEvent<GroupCallUpdate>(session, "group_call_mute_request", this,
                                    [this](const auto& v) { emit gcMuteRequest(v); });
    onDecodedEvent<GroupCallUpdate>(session, "group_call_host_changed", this,
                                    [this](const auto& v) { emit gcHostChanged(v); });
}

}  // namespace zorva
