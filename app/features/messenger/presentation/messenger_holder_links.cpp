/*
 * Wires signals between the messenger and the feeds and holders around it, keeping no state of its
 * own. Messenger signals go straight into feed slots, while news for the messenger is turned into
 * an event and handed to `add`. Each call makes new connections, so linking the same objects twice
 * would deliver everything twice.
 */
#include "app/features/messenger/presentation/messenger_holder_links.h"

#include "app/features/assistant/domain/analyst_feed.h"
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/calls/domain/call_invite_feed.h"
#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/contacts/domain/contact_requests_feed.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/domain/groups_feed.h"
#include "app/features/messenger/data/messenger_events.h"
#include "app/features/messenger/presentation/messenger_bloc.h"

namespace zorva {

void linkAnalystFeed(AnalystFeed& feed, MessengerBloc& messenger)
{
    QObject::connect(&messenger, &MessengerBloc::systemMessageArrived, &feed, &AnalystFeed::systemMessageReceived);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &AnalystFeed::sessionReset);
}

// Data runs both ways: an invite's payload becomes a card event, and a dismissal becomes an event
// that carries no id and so names no single card.
void linkCallInvites(CallInviteFeed& feed, CallInviteBloc& invites, MessengerBloc& messenger)
{
    // Passing the messenger as the context object ends the connection when it is destroyed, so the
    // captured reference is not used after that.
    QObject::connect(&feed, &CallInviteFeed::inviteReceived, &messenger, [&messenger](const IncomingCall& invite) {
        messenger.add(CallInviteCardReceived{invite.payload});
    });
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &CallInviteFeed::sessionReset);
    QObject::connect(&invites, &CallInviteBloc::dismissed, &messenger,
                     [&messenger] { messenger.add(CallInviteCardsRemoved{}); });
}

// The feed has two sources here, the realtime events and the messenger itself; the holder's answer
// returns as a plain reload request without saying which group changed.
void linkGroups(GroupsFeed& feed, GroupsBloc& groups, MessengerEvents& events, MessengerBloc& messenger)
{
    QObject::connect(&events, &MessengerEvents::groupChanged, &feed, &GroupsFeed::groupChanged);
    QObject::connect(&messenger, &MessengerBloc::activeCallsListed, &feed, &GroupsFeed::activeCallsListed);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &GroupsFeed::sessionReset);
    QObject::connect(&groups, &GroupsBloc::conversationsChanged, &messenger,
                     [&messenger] { messenger.add(LoadConversations{}); });
}

void linkContactRequests(ContactRequestsFeed& feed, ContactRequestsBloc& requests, MessengerBloc& messenger)
{
    QObject::connect(&messenger, &MessengerBloc::connected, &feed, &ContactRequestsFeed::connected);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &ContactRequestsFeed::sessionReset);
    QObject::connect(&requests, &ContactRequestsBloc::conversationsChanged, &messenger,
                     [&messenger] { messenger.add(LoadConversations{}); });
    // The user id travels with the event because the chat is asked for by person, not by
    // conversation id.
    QObject::connect(&requests, &ContactRequestsBloc::conversationWanted, &messenger,
                     [&messenger](const QString& userId) { messenger.add(StartConversationWith{userId}); });
}

}  // namespace zorva
