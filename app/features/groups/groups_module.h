#pragma once

#include "app/core/di/feature_module.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace zorva {

class ChannelsRepository;
class Clock;
class GroupsMessenger;
class MessengerBloc;
class MessengerEvents;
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

// The topics of a group as a page of the messenger home; `back` leaves it.
QWidget* makeTopicsPage(ServiceLocator& locator, Clock& clock, const QString& conversationId, const QString& title,
                        std::function<void()> back);

}  // namespace zorva
