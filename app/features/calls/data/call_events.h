#pragma once

#include "app/features/calls/domain/call_event_types.h"

#include <QObject>

namespace zorva {

class RealtimeSession;

// The calls' inbound realtime events, decoded: one-to-one calls, the AI twin and group calls.
// Attach here for them (never to the messenger's data source). One signal per event, any number of
// listeners, no replay, on the UI thread in arrival order; a payload of the wrong shape is dropped
// with a "[Socket]" line that names the event and the fault, never the content.
//
//   call_invite                     -> callInvite
//   call_ended / call_answered      -> callEnded / callAnswered
//   call_ai_twin_offer/joined/left  -> aiTwinOffer / aiTwinJoined / aiTwinLeft
//   group_call_started              -> groupCallStarted
//   group_call_ended                -> gcEnded when it names the call ("groupCallId"),
//                                      groupCallEnded otherwise
//   group_call_status/kicked/mute_request/host_changed
//                                   -> gcStatus / gcKicked / gcMuteRequest / gcHostChanged
// "group_call_invite", "group_call_joined" and "group_call_left" need nothing from the client.
class CallEvents : public QObject {
    Q_OBJECT
public:
    explicit CallEvents(RealtimeSession& session, QObject* parent = nullptr);

signals:
    void callInvite(const zorva::IncomingCall& invite);
    void callEnded(const zorva::CallRoomEvent& event);
    void callAnswered(const zorva::CallRoomEvent& event);
    void aiTwinOffer(const zorva::AiTwinEvent& event);
    void aiTwinJoined(const zorva::AiTwinEvent& event);
    void aiTwinLeft(const zorva::AiTwinEvent& event);
    void groupCallStarted(const zorva::GroupCallRoomStarted& event);
    void groupCallEnded(const zorva::GroupCallRoomEnded& event);
    void gcEnded(const zorva::GroupCallUpdate& update);
    void gcStatus(const zorva::GroupCallUpdate& update);
    void gcKicked(const zorva::GroupCallUpdate& update);
    void gcMuteRequest(const zorva::GroupCallUpdate& update);
    void gcHostChanged(const zorva::GroupCallUpdate& update);
};

}  // namespace zorva
