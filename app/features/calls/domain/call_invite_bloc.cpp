/*
 * Keeps the one pending call invitation and turns the feed's signals into bloc events, so that
 * state changes happen in the handlers. A newer invite replaces the pending one, and a dismissal
 * clears it and announces that through `dismissed`.
 */
#include "app/features/calls/domain/call_invite_bloc.h"

#include "app/features/calls/domain/call_invite_feed.h"

namespace zorva {

CallInviteBloc::CallInviteBloc(CallInviteFeed& feed, QObject* parent)
    : Bloc(CallInviteState{}, QStringLiteral("[CallInviteBloc]"), parent)
{
    on<CallInviteReceived>([this](const CallInviteReceived& e) -> QCoro::Task<> {
        emitState(CallInviteState{e.payload});
        co_return;
    });
    on<DismissCallInvite>([this](const DismissCallInvite&) -> QCoro::Task<> {
        emitState(CallInviteState{});
        emit dismissed();
        co_return;
    });
    // With "r1" pending, a settled "r2" changes nothing. A match goes on as a dismissal, so
    // clearing and announcing stay in one handler.
    on<CallInviteSettled>([this](const CallInviteSettled& e) -> QCoro::Task<> {
        const std::optional<QJsonObject>& invite = state().pendingInvite;
        if (invite && invite->value("roomName").toString() == e.roomName)
            add(DismissCallInvite{});
        co_return;
    });
    // Clears without emitting `dismissed`: the session is being replaced, and no single invite was
    // answered or declined.
    on<CallInviteSessionReset>([this](const CallInviteSessionReset&) -> QCoro::Task<> {
        emitState(CallInviteState{});
        co_return;
    });

    // The screens read the invitation whole, as the server sent it.
    connect(&feed, &CallInviteFeed::inviteReceived, this,
            [this](const IncomingCall& invite) { add(CallInviteReceived{invite.payload}); });
    connect(&feed, &CallInviteFeed::callAnswered, this,
            [this](const CallRoomEvent& call) { add(CallInviteSettled{call.roomName}); });
    connect(&feed, &CallInviteFeed::callEnded, this,
            [this](const CallRoomEvent& call) { add(CallInviteSettled{call.roomName}); });
    connect(&feed, &CallInviteFeed::sessionReset, this, [this] { add(CallInviteSessionReset{}); });
}

}  // namespace zorva
