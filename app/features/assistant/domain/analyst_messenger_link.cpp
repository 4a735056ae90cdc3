/*
 * Forwards two of the messenger's signals straight into the feed's own signals, so listeners of
 * the feed need not know the messenger.
 */
#include "app/features/assistant/domain/analyst_messenger_link.h"

#include "app/features/assistant/domain/analyst_feed.h"
#include "app/features/messenger/domain/messenger_bloc.h"

namespace zorva {

void linkAnalystFeed(AnalystFeed& feed, MessengerBloc& messenger)
{
    QObject::connect(&messenger, &MessengerBloc::systemMessageArrived, &feed, &AnalystFeed::systemMessageReceived);
    QObject::connect(&messenger, &MessengerBloc::sessionReset, &feed, &AnalystFeed::sessionReset);
}

}  // namespace zorva
