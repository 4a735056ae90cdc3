#include "app/features/messenger/presentation/messenger_holder_links.h"

#include "app/features/assistant/domain/analyst_feed.h"
#include "app/features/calls/domain/call_invite_feed.h"
#include "app/features/calls/presentation/call_invite_bloc.h"
#include "app/features/messenger/domain/i_messenger_repository.h"
#include "app/features/messenger/presentation/messenger_bloc.h"

namespace zorva {

void linkAnalystFeed(AnalystFeed& feed, IMessengerRepository& repository, MessengerBloc& messenger)
{
    QObject::connect(&repository, &IMessengerRepository::analystChunkStream, &feed, &AnalystFeed::chunkReceived);
    QObject::connect(&repository, &IMessengerRepository::analystSeamStream, &feed, &AnalystFeed::seamReceived);
    QObject::connect(&messenger, &MessengerBloc::systemMessageArrived, &feed, &AnalystFeed::systemMessageReceived);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &AnalystFeed::sessionReset);
}

void linkCallInvites(CallInviteFeed& feed, CallInviteBloc& invites, IMessengerRepository& repository,
                     MessengerBloc& messenger)
{
    QObject::connect(&repository, &IMessengerRepository::callInviteStream, &feed, &CallInviteFeed::inviteReceived);
    QObject::connect(&repository, &IMessengerRepository::callAnsweredStream, &feed, &CallInviteFeed::callAnswered);
    QObject::connect(&repository, &IMessengerRepository::callEndedStream, &feed, &CallInviteFeed::callEnded);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &CallInviteFeed::sessionReset);
    QObject::connect(&invites, &CallInviteBloc::dismissed, &messenger,
                     [&messenger] { messenger.add(CallInviteCardsRemoved{}); });
}

}  // namespace zorva
