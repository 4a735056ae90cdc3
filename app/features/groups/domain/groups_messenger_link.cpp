/*
 * Joins three objects with Qt connections and keeps nothing itself: two messenger signals go
 * straight on to the feed, and the groups holder's change signal posts a reload event to the
 * messenger.
 */
#include "app/features/groups/domain/groups_messenger_link.h"

#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/domain/groups_feed.h"
#include "app/features/messenger/domain/messenger_bloc.h"

namespace zorva {

void linkGroups(GroupsFeed& feed, GroupsBloc& groups, MessengerBloc& messenger)
{
    QObject::connect(&messenger, &MessengerBloc::activeCallsListed, &feed, &GroupsFeed::activeCallsListed);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &GroupsFeed::sessionReset);
    // The messenger is also the context object, so destroying it drops the connection together
    // with the lambda that holds a reference to it.
    QObject::connect(&groups, &GroupsBloc::conversationsChanged, &messenger,
                     [&messenger] { messenger.add(LoadConversations{}); });
}

}  // namespace zorva
