/*
 * Connects the group, channel and topic pages to the rest of the application. Two private adapters
 * narrow the messenger: one shows its state holder and events as a GroupsMessenger, the other its
 * data source as a ChannelsRepository. Account services are registered as factories that look up
 * what they need in the locator when they run, and the groups' state holder is wired to its feed
 * and to the messenger as it is made. Route factories then build each page from those services,
 * taking the groups' state holder from the router's shell scope and the others from the locator.
 */
#include "app/features/groups/groups_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/image_cache.h"
#include "app/core/platform/image_picker.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/router/shell_scope.h"
#include "app/features/calls/data/call_events.h"
#include "app/features/groups/data/group_avatar_upload.h"
#include "app/features/groups/data/groups_repository_impl.h"
#include "app/features/groups/data/topics_remote_data_source.h"
#include "app/features/groups/domain/channels_repository.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/domain/groups_feed.h"
#include "app/features/groups/domain/groups_messenger.h"
#include "app/features/groups/domain/groups_messenger_link.h"
#include "app/features/groups/presentation/screens/add_group_members_screen.h"
#include "app/features/groups/presentation/screens/channel_directory_screen.h"
#include "app/features/groups/presentation/screens/channel_settings_screen.h"
#include "app/features/groups/presentation/screens/create_group_screen.h"
#include "app/features/groups/presentation/screens/group_settings_screen.h"
#include "app/features/groups/presentation/screens/topics_list_screen.h"
#include "app/features/messenger/data/messenger_events.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"

#include <stdexcept>

namespace zorva {

namespace {

// The messenger as the group pages see it. `changed` follows only what they read: the conversation
// list, the search results and the signed-in user, not every typing or message of the messenger.
class MessengerGroupsLink final : public GroupsMessenger {
public:
    // The snapshot starts as the state at construction, so the first signal is measured against
    // what a page could already have read. Both references must outlive this object.
    MessengerGroupsLink(MessengerBloc& bloc, MessengerEvents& events) : bloc_(bloc), seen_(bloc.state())
    {
        connect(&bloc_, &BlocBase::stateChanged, this, [this] {
            const MessengerState& now = bloc_.state();
            const bool relevant = now.conversationsRevision != seen_.conversationsRevision
                || now.searchResults != seen_.searchResults || now.currentUserId != seen_.currentUserId;
            // The snapshot is replaced even when nothing relevant changed, and before `changed`
            // goes out: a slot that triggers another state change is then compared with the
            // current state, so the same difference is not announced twice.
            seen_ = now;
            if (relevant)
                emit changed();
        });
        // Realtime events are passed on signal to signal, without the filter above.
        connect(&events, &MessengerEvents::topicUpdated, this, &GroupsMessenger::topicUpdated);
        connect(&events, &MessengerEvents::message, this, &GroupsMessenger::messageArrived);
    }

    // Searches the loaded conversations one by one and returns a copy, which does not follow later
    // changes; a page has to ask again after `changed`. An unknown id gives nullopt.
    std::optional<ConversationEntity> conversation(const QString& id) const override
    {
        for (const ConversationEntity& c : bloc_.conversations())
            if (c.id == id)
                return c;
        return std::nullopt;
    }
    std::optional<QString> currentUserId() const override { return bloc_.state().currentUserId; }
    std::vector<UserSearchEntity> searchResults() const override { return bloc_.state().searchResults; }
    // Nothing is returned here: the event goes to the messenger, and the outcome is read from
    // searchResults() once `changed` reports a different list.
    void searchUsers(const QString& query) override { bloc_.add(SearchUsers{query}); }
    void mute(const QString& conversationId) override { bloc_.add(MuteConversation{conversationId, std::nullopt}); }
    void unmute(const QString& conversationId) override { bloc_.add(UnmuteConversation{conversationId}); }
    void reloadConversations() override { bloc_.add(LoadConversations{}); }

private:
    MessengerBloc& bloc_;
    // The messenger state at its last signal, kept only to tell which of the three watched fields
    // differ.
    MessengerState seen_;
};

// Forwards each channel call to the messenger's data source and adds no handling of its own, so an
// error there reaches the awaiting page unchanged. The arguments are the coroutine's own copies,
// which is why they can be moved on. The source is held by reference and must outlive this object.
class RemoteChannels final : public ChannelsRepository {
public:
    explicit RemoteChannels(MessengerRemoteDataSource& source) : source_(source) {}

    QCoro::Task<std::vector<ChannelSummary>> listChannels(QString query) override
    {
        std::vector<ChannelSummary> found = co_await source_.listChannels(std::move(query));
        co_return found;
    }
    QCoro::Task<> subscribe(QString channelId) override { co_await source_.subscribeToChannel(std::move(channelId)); }
    QCoro::Task<ChannelDetails> details(QString channelId) override
    {
        ChannelDetails details = co_await source_.getChannelDetails(std::move(channelId));
        co_return details;
    }
    QCoro::Task<> update(QString channelId, QString name, QString description) override
    {
        co_await source_.updateChannel(std::move(channelId), std::move(name), std::move(description));
    }
    QCoro::Task<> remove(QString channelId) override { co_await source_.deleteChannel(std::move(channelId)); }

private:
    MessengerRemoteDataSource& source_;
};

// Gives the signed-in frame's scope as a reference, so the page factories need no null check. A
// route built without a shell fails at once with an exception.
ShellScope& shellOf(AppRouter& router)
{
    ShellScope* scope = router.shellScope();
    if (!scope)
        throw std::logic_error("a signed-in screen was built outside the shell");
    return *scope;
}

// The same path parameter is a conversation id on the group pages and a channel id on the channel
// settings page.
QString pathId(const RouteState& state) { return state.pathParameter(QStringLiteral("id")); }

}  // namespace

std::unique_ptr<GroupsMessenger> makeGroupsMessenger(MessengerBloc& bloc, MessengerEvents& events)
{
    return std::make_unique<MessengerGroupsLink>(bloc, events);
}

std::unique_ptr<ChannelsRepository> makeChannelsRepository(MessengerRemoteDataSource& source)
{
    return std::make_unique<RemoteChannels>(source);
}

QCoro::Task<> GroupsModule::registerServices(ModuleContext& context)
{
    // Registered with `open` still empty; whoever can show shared media fills it in on this shared
    // object.
    context.locator.registerSingleton<SharedMediaOpener>(std::make_shared<SharedMediaOpener>());
    // Nothing is awaited, but a body that returns a Task this way has to contain a coroutine
    // keyword.
    co_return;
}

// The factories name their dependencies only when they run, so the order of these registrations
// does not matter. It does matter that they form no circle: the groups' state holder asks for the
// feed, and the feed does not ask for the holder.
void GroupsModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    // `locator` is itself a reference, so capturing it by reference binds the lambda to the
    // context's locator and not to a local variable. The factory stays valid after this function
    // returns, for as long as that locator lives.
    locator.registerLazySingleton<GroupsMessenger>([&locator] {
        return std::shared_ptr<GroupsMessenger>(
            makeGroupsMessenger(locator.ref<MessengerBloc>(), locator.ref<MessengerEvents>()));
    });
    locator.registerLazySingleton<TopicsRepository>(
        [&locator] { return std::make_shared<TopicsRemoteDataSource>(locator.ref<DioClient>()); });
    locator.registerLazySingleton<ChannelsRepository>([&locator] {
        return std::shared_ptr<ChannelsRepository>(makeChannelsRepository(locator.ref<MessengerRemoteDataSource>()));
    });
    // The groups of the signed-in frame: administration over the messenger's REST calls, members,
    // group calls and group changes heard in realtime.
    locator.registerLazySingleton<GroupsRepository>(
        [&locator] { return std::make_shared<GroupsRepositoryImpl>(locator.ref<MessengerRemoteDataSource>()); });
    // The feed is connected to its event sources before it is handed out, so whoever receives it
    // misses nothing from then on. Events sent before the feed is first made are not heard.
    locator.registerLazySingleton<GroupsFeed>([&locator] {
        auto feed = std::make_shared<GroupsFeed>();
        feedGroupCalls(locator.ref<CallEvents>(), *feed);
        feedGroupChanges(locator.ref<MessengerEvents>(), *feed);
        return feed;
    });
    locator.registerLazySingleton<GroupsBloc>([&locator] {
        auto groups = std::make_shared<GroupsBloc>(locator.ref<GroupsRepository>(), locator.ref<GroupsFeed>());
        // Linking needs the finished holder, so it comes after construction. It has to use the
        // same feed the holder was given, or the messenger's signals would go to an object the
        // holder does not listen to.
        linkGroups(locator.ref<GroupsFeed>(), *groups, locator.ref<MessengerBloc>());
        return groups;
    });
}

// The page is made without a parent, so the caller must place it in a parent widget or delete it.
QWidget* makeTopicsPage(ServiceLocator& locator, Clock& clock, const QString& conversationId, const QString& title,
                        std::function<void()> back)
{
    return new TopicsListScreen(conversationId, title, locator.ref<TopicsRepository>(), locator.ref<GroupsMessenger>(),
                                clock, std::move(back));
}

void GroupsModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // The factories run after this function has returned, so they copy plain pointers and do not
    // refer to `context`. What the pointers lead to has to live as long as the router can build
    // pages.
    ServiceLocator* locator = &context.locator;
    Clock* clock = &context.clock;
    engine::PluginRegistry* plugins = context.plugins;
    router.setPageFactory(QString::fromLatin1(routes::kCreateGroup), [locator](const RouteState&, AppRouter& r) {
        return new CreateGroupScreen(locator->ref<GroupsMessenger>(), shellOf(r).ref<GroupsBloc>(),
                                     locator->get<ImageCache>().get());
    });
    router.setPageFactory(QString::fromLatin1(routes::kGroupSettings),
                          [locator, clock, plugins](const RouteState& state, AppRouter& r) {
                              // The plugin registry may be null. The picker then gets neither file
                              // dialogs nor a media backend, and the page is still built.
                              auto* dialogs = plugins ? plugins->get<engine::FileDialogsPlugin>() : nullptr;
                              GroupSettingsScreen::Services services;
                              services.images = locator->get<ImageCache>().get();
                              services.picker = std::make_shared<ImagePicker>(
                                  dialogs, CameraCapture(plugins ? &plugins->mediaBackend() : nullptr));
                              // The callback keeps its own handle to the client, whereas the image
                              // cache above is passed as a bare pointer that the page does not
                              // keep alive.
                              services.uploadAvatar = [dio = locator->get<DioClient>()](QByteArray jpeg) {
                                  return uploadGroupAvatar(*dio, std::move(jpeg));
                              };
                              // Copied while the page is being built: setting `open` later affects
                              // only pages built after that.
                              services.openSharedMedia = locator->ref<SharedMediaOpener>().open;
                              services.clock = clock;
                              return new GroupSettingsScreen(pathId(state), locator->ref<GroupsMessenger>(),
                                                             shellOf(r).ref<GroupsBloc>(), std::move(services));
                          });
    router.setPageFactory(
        QString::fromLatin1(routes::kAddGroupMembers), [locator](const RouteState& state, AppRouter& r) {
            return new AddGroupMembersScreen(pathId(state), locator->ref<GroupsMessenger>(),
                                             shellOf(r).ref<GroupsBloc>(), locator->get<ImageCache>().get());
        });
    router.setPageFactory(QString::fromLatin1(routes::kChannelDirectory),
                          [locator, clock](const RouteState&, AppRouter&) {
                              return new ChannelDirectoryScreen(locator->ref<ChannelsRepository>(), *clock,
                                                                locator->get<ImageCache>().get());
                          });
    router.setPageFactory(QString::fromLatin1(routes::kChannelSettings),
                          [locator, clock](const RouteState& state, AppRouter&) {
                              // The channel page is given one callback instead of the messenger,
                              // enough to have the conversation list reloaded. The pointer is
                              // looked up when the page is built and must stay valid while the
                              // page can call it.
                              GroupsMessenger* messenger = &locator->ref<GroupsMessenger>();
                              return new ChannelSettingsScreen(
                                  pathId(state), locator->ref<ChannelsRepository>(),
                                  [messenger] { messenger->reloadConversations(); }, clock);
                          });
}

ZORVA_FEATURE_MODULE(GroupsModule)

}  // namespace zorva
