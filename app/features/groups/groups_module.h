#pragma once

#include "app/core/di/feature_module.h"
#include "app/features/calls/data/call_events.h"
#include "app/features/groups/domain/groups_feed.h"
#include "app/features/messenger/data/messenger_events.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace zorva {

class ChannelsRepository;
class Clock;
class GroupsMessenger;
class MessengerBloc;
class MessengerRemoteDataSource;
class ServiceLocator;

// Groups, channels and topics: the pages of group creation, a group's settings and its new members,
// the channel directory and a channel's settings; the topics page the messenger home shows; and
// what those pages need of the messenger for the signed-in account.
class GroupsModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerAccountServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

// Opens a conversation's shared media over a page. The group settings show their media row only
// once something has set `open`.
struct SharedMediaOpener {
    std::function<void(QWidget* from, QString conversationId)> open;
};

// The group pages' view of the messenger: its state holder and realtime events.
std::unique_ptr<GroupsMessenger> makeGroupsMessenger(MessengerBloc& bloc, MessengerEvents& events);
// The channel calls of the messenger's data source.
std::unique_ptr<ChannelsRepository> makeChannelsRepository(MessengerRemoteDataSource& source);

// The realtime events the groups' holder hears: the group call rooms opened and closed, and the
// groups changed.
inline void feedGroupCalls(CallEvents& events, GroupsFeed& feed)
{
    QObject::connect(&events, &CallEvents::groupCallStarted, &feed, &GroupsFeed::groupCallStarted);
    QObject::connect(&events, &CallEvents::groupCallEnded, &feed, &GroupsFeed::groupCallEnded);
}

inline void feedGroupChanges(MessengerEvents& events, GroupsFeed& feed)
{
    QObject::connect(&events, &MessengerEvents::groupChanged, &feed, &GroupsFeed::groupChanged);
}

// The topics of a group as a page of the messenger home; `back` leaves it.
QWidget* makeTopicsPage(ServiceLocator& locator, Clock& clock, const QString& conversationId, const QString& title,
                        std::function<void()> back);

}  // namespace zorva
