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
    on<CallInviteSettled>([this](const CallInviteSettled& e) -> QCoro::Task<> {
        const std::optional<QJsonObject>& invite = state().pendingInvite;
        if (invite && invite->value("roomName").toString() == e.roomName)
            add(DismissCallInvite{});
        co_return;
    });
    on<CallInviteSessionReset>([this](const CallInviteSessionReset&) -> QCoro::Task<> {
        emitState(CallInviteState{});
        co_return;
    });

    connect(&feed, &CallInviteFeed::inviteReceived, this,
            [this](const QJsonObject& invite) { add(CallInviteReceived{invite}); });
    connect(&feed, &CallInviteFeed::callAnswered, this, [this](const QString& room) { add(CallInviteSettled{room}); });
    connect(&feed, &CallInviteFeed::callEnded, this, [this](const QString& room) { add(CallInviteSettled{room}); });
    connect(&feed, &CallInviteFeed::sessionReset, this, [this] { add(CallInviteSessionReset{}); });
}

}  // namespace zorva
