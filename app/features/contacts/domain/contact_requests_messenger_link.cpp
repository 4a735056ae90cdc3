/*
 * Joins the two holders with four Qt connections: the messenger's signals pass on through the
 * feed, and the requests' signals come back as messenger events.
 */
#include "app/features/contacts/domain/contact_requests_messenger_link.h"

#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/contacts/domain/contact_requests_feed.h"
#include "app/features/messenger/domain/messenger_bloc.h"

namespace zorva {

// Meant to be called once for the same three objects: a second call would connect them again, and
// each signal would then act twice.
void linkContactRequests(ContactRequestsFeed& feed, ContactRequestsBloc& requests, MessengerBloc& messenger)
{
    QObject::connect(&messenger, &MessengerBloc::connected, &feed, &ContactRequestsFeed::connected);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &ContactRequestsFeed::sessionReset);
    // The messenger is the context object as well as the captured reference, so Qt drops the
    // connection before the lambda could use a destroyed messenger.
    QObject::connect(&requests, &ContactRequestsBloc::conversationsChanged, &messenger,
                     [&messenger] { messenger.add(LoadConversations{}); });
    QObject::connect(&requests, &ContactRequestsBloc::conversationWanted, &messenger,
                     [&messenger](const QString& userId) { messenger.add(StartConversationWith{userId}); });
}

}  // namespace zorva
