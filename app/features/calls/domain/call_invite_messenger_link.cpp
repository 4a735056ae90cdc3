/*
 * Wires the three objects together with Qt signals: a received invitation becomes a messenger
 * event, a messenger session reset is passed on to the feed, and a dismissed invite has the
 * messenger remove its invitation cards.
 */
#include "app/features/calls/domain/call_invite_messenger_link.h"

#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/calls/domain/call_invite_feed.h"
#include "app/features/messenger/domain/messenger_bloc.h"

namespace zorva {

void linkCallInvites(CallInviteFeed& feed, CallInviteBloc& invites, MessengerBloc& messenger)
{
    // The messenger is also the context object, so the lambda's captured reference is not used
    // once the messenger is destroyed.
    QObject::connect(&feed, &CallInviteFeed::inviteReceived, &messenger, [&messenger](const IncomingCall& invite) {
        messenger.add(CallInviteCardReceived{invite.payload});
    });
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &CallInviteFeed::sessionReset);
    QObject::connect(&invites, &CallInviteBloc::dismissed, &messenger,
                     [&messenger] { messenger.add(CallInviteCardsRemoved{}); });
}

}  // namespace zorva
