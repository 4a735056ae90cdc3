/*
 * Connects the call history feature to the rest of the application: its storage boxes, its
 * services, its sign-out step and its pages. The two local stores are built and opened during
 * registration, while the other services are created on first lookup and find their own
 * dependencies then. Opening the history page gathers those services into one bundle of references
 * and callbacks, so the screen itself never touches the locator. Parts that may be absent are
 * checked for first, and their callback is then left empty or does nothing. Callbacks hold either
 * shared ownership or plain references, and whatever is held by reference must outlive the screen.
 */
#include "app/features/call_history/call_history_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/account_steps.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/router/shell_scope.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/clock.h"
#include "app/core/widgets/desktop_share.h"
#include "app/features/billing/domain/balance_bloc.h"
#include "app/features/billing/presentation/widgets/balance_chip.h"
#include "app/features/call_history/data/call_history_cache_service.h"
#include "app/features/call_history/data/call_history_owner.h"
#include "app/features/call_history/data/call_history_remote_data_source.h"
#include "app/features/call_history/data/group_call_remote_datasource.h"
#include "app/features/call_history/data/group_call_repository_impl.h"
#include "app/features/call_history/data/hive_mesh_call_history_repository.h"
#include "app/features/call_history/data/unsupported_group_call_operations.h"
#include "app/features/call_history/domain/group_call_feed.h"
#include "app/features/call_history/presentation/active_group_call_banner.h"
#include "app/features/call_history/presentation/call_history_screen.h"
#include "app/features/call_history/presentation/group_call_bloc.h"
#include "app/features/call_history/presentation/group_call_screen.h"
#include "app/features/call_history/presentation/recording_player.h"
#include "app/features/calls/data/call_events.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"
#include "zorva/build_config.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>

namespace zorva {

namespace {

// The first direct conversation with a user in the messenger's current list.
const ConversationEntity* directConversation(const QPointer<MessengerBloc>& messenger, const QString& userId)
{
    // The QPointer turns null when the bloc is destroyed, so a late call finds no conversation
    // instead of a dead object. Both callers copy fields out of the result at once and do not keep
    // the pointer, because the list can change later.
    if (!messenger)
        return nullptr;
    for (const ConversationEntity& c : messenger->conversations())
        if (c.type == ConversationEntity::kDirect && c.otherUserId && *c.otherUserId == userId)
            return &c;
    return nullptr;
}

// The call history screen gets its stores, its server calls, what it shows of the messenger, the
// calls and the wallet, and the platform's clipboard, share sheet, player and downloads.
QWidget* callHistoryScreen(ServiceLocator& locator, Clock& clock, AppRouter& router, engine::PluginRegistry* plugins)
{
    CallHistoryServices s;
    s.remote = &locator.ref<CallHistoryRemoteDataSource>();
    s.cache = &locator.ref<CallHistoryCacheService>();
    s.mesh = &locator.ref<MeshCallHistoryRepository>();
    s.clock = &clock;
    // Filled once, when the page is built. The callbacks below copy this guarded pointer and test
    // it on each call, so without a messenger they answer with no peer, no conversation and no
    // user.
    QPointer<MessengerBloc> messenger;
    ShellScope* shell = router.shellScope();
    if (shell && shell->provides<MessengerBloc>())
        messenger = &shell->ref<MessengerBloc>();
    // Without this store the two lookups stay empty functions. With it, each callback shares
    // ownership, which keeps the store alive as long as the callback exists.
    if (locator.isRegistered<HiveContactKeyStore>()) {
        std::shared_ptr<HiveContactKeyStore> keys = locator.get<HiveContactKeyStore>();
        s.peers.lookupUserByDevice = [keys](const PeerId& device) { return keys->lookupUserByDevice(device); };
        s.peers.allUserIdMappings = [keys] { return keys->allUserIdMappings(); };
    }
    s.peers.directConversationWith = [messenger](const QString& userId) -> std::optional<DirectPeer> {
        const ConversationEntity* c = directConversation(messenger, userId);
        if (!c)
            return std::nullopt;
        return DirectPeer{c->otherUserName, c->otherUserAvatar};
    };
    s.directConversationId = [messenger](const QString& userId) -> std::optional<QString> {
        const ConversationEntity* c = directConversation(messenger, userId);
        return c ? std::optional<QString>(c->id) : std::nullopt;
    };
    s.currentUserId = [messenger]() -> std::optional<QString> {
        return messenger ? messenger->state().currentUserId : std::nullopt;
    };
    // The id is taken by value so that the coroutine holds its own copy during the wait. The
    // locator is used only before the wait; afterwards the body reads nothing but its own locals,
    // so it no longer depends on the closure that started it.
    s.createConversation = [&locator](QString userId) -> QCoro::Task<QString> {
        QCoro::Task<ConversationEntity> created = locator.ref<MessengerRemoteDataSource>().createConversation(userId);
        const ConversationEntity conversation = co_await std::move(created);
        co_return conversation.id;
    };
    s.sendCallInvite = [&locator](const QString& conversationId, const QString& room) {
        if (locator.isRegistered<MessengerRemoteDataSource>())
            locator.ref<MessengerRemoteDataSource>().sendCallInvite(conversationId, room);
    };
    // With no call state service registered there is no call to compete with, so adding a line is
    // allowed.
    s.canAddLine = [&locator] {
        return !locator.isRegistered<CallStateService>() || locator.ref<CallStateService>().canAddLine();
    };
    const QString globalBalance = QString::fromLatin1(BalanceBloc::kGlobalBalance);
    // The bloc is looked up by name as well as by type. The chip receives a plain pointer, and the
    // closure's shared pointer keeps the bloc alive for as long as the chip factory exists.
    if (shell && shell->provides<BalanceBloc>(globalBalance)) {
        std::shared_ptr<BalanceBloc> balance = shell->get<BalanceBloc>(globalBalance);
        s.makeBalanceChip = [balance]() -> QWidget* { return new BalanceChip(balance.get()); };
    }
    if (locator.isRegistered<GroupCallRepository>())
        s.makeGroupCallBanner = [&locator, &clock]() -> QWidget* {
            return new ActiveGroupCallBanner(locator.ref<GroupCallRepository>(), clock);
        };
    // The registry may be null, and it may lack this plugin; in both cases makePlayer stays empty.
    // The factory keeps a plain pointer, so the plugin must outlive it.
    engine::AudioPlayerPlugin* players = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
    if (players)
        s.makePlayer = [players](QObject* parent) -> CallRecordingPlayer* {
            return new PluginCallRecordingPlayer(*players, parent);
        };
    s.copyText = [](const QString& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    // The desktop shares a text by copying it, and keeps a recording where the user says.
    std::shared_ptr<DesktopShare> share = locator.isRegistered<DesktopShare>() ? locator.get<DesktopShare>() : nullptr;
    s.shareText = [share](const QWidget* anchor, const QString& text, const std::optional<QString>&) {
        if (share)
            share->shareText(anchor, text);
    };
    s.saveFile = [share](const QWidget* anchor, const QString& path, const QString& name) {
        if (share)
            share->saveAs(anchor, path, name);
    };
    if (locator.isRegistered<ImageCache>()) {
        std::shared_ptr<ImageCache> images = locator.get<ImageCache>();
        s.avatar = [images](const QString& url) { return images->image(url); };
        // Passing the caller's object as the connection's context ends the connection when that
        // object is destroyed, so repaint is not called for a widget that is gone.
        s.watchAvatars = [images](QObject* context, std::function<void()> repaint) {
            QObject::connect(images.get(), &ImageCache::ready, context, std::move(repaint));
        };
    }
    CallEvents* events = locator.isRegistered<CallEvents>() ? &locator.ref<CallEvents>() : nullptr;
    // The messenger is read from its guarded pointer when the screen starts watching, so one
    // destroyed by then is skipped like a missing one. The events object is a plain pointer and
    // has no such guard.
    s.watchCallEnds = [events, messenger](QObject* context, std::function<void()> refresh) {
        watchCallEnds(events, messenger, context, std::move(refresh));
    };
    // The screen gets a plain pointer and no share in ownership, so the registered downloader has
    // to stay alive while the screen can use it.
    if (locator.isRegistered<PlainDownloader>())
        s.downloads.downloader = locator.get<PlainDownloader>().get();
    s.downloads.nowMs = [&clock] { return clock.now().millisecondsSinceEpoch(); };
    // The length is passed along with the data, so the conversion does not rely on a terminating
    // zero.
    s.publicWebBase = QString::fromUtf8(build::kPublicWebBaseUrl.data(), qsizetype(build::kPublicWebBaseUrl.size()));
    s.launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
    return new CallHistoryScreen(std::move(s));
}

}  // namespace

// Either source may be null and is then left out. Both connections end with the context object.
// The message argument is ignored, so each system message that arrives causes a refresh, whether
// or not it concerns a call. Calling this twice for one context connects twice and refreshes twice
// per event.
void watchCallEnds(CallEvents* events, MessengerBloc* messenger, QObject* context, std::function<void()> refresh)
{
    if (events)
        QObject::connect(events, &CallEvents::callEnded, context, [refresh](const CallRoomEvent&) { refresh(); });
    if (messenger)
        QObject::connect(messenger, &MessengerBloc::systemMessageArrived, context,
                         [refresh](const QString&) { refresh(); });
}

QList<FeatureModule::DeclaredBox> CallHistoryModule::boxes() const
{
    // The names come from the classes that use the boxes, which keeps declaration and use in step.
    // The mesh history and owner boxes hold text values; the cache box keeps the default options.
    BoxOptions texts;
    texts.values = BoxValues::Text;
    return {{QString::fromLatin1(HiveMeshCallHistoryRepository::kBoxName), texts},
            {QString::fromLatin1(CallHistoryCacheService::kBoxName), BoxOptions{}},
            {QString::fromLatin1(CallHistoryOwner::kBoxName), texts}};
}

QCoro::Task<> CallHistoryModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    BoxStore& boxes = locator.ref<BoxStore>();
    // Both stores open now: a box that cannot be opened even after it was started over ends the
    // set-up.
    auto mesh = std::make_shared<HiveMeshCallHistoryRepository>(boxes);
    // Opened before it is registered, so no lookup can return a store that is not ready; the cache
    // below follows the same order.
    mesh->init();
    // One object under two types: the history screen asks for the interface, while the sign-out
    // step needs the concrete class. Registering two separate objects would let the two sides work
    // on different instances.
    locator.registerSingleton<MeshCallHistoryRepository>(mesh);
    locator.registerSingleton<HiveMeshCallHistoryRepository>(mesh);
    auto cache = std::make_shared<CallHistoryCacheService>(boxes);
    cache->init();
    locator.registerSingleton<CallHistoryCacheService>(cache);

    // The factories from here on run at first lookup, so their dependencies need not be registered
    // yet, and the order of these registrations does not matter.
    locator.registerLazySingleton<CallHistoryRemoteDataSource>(
        [&locator] { return std::make_shared<CallHistoryRemoteDataSource>(locator.ref<DioClient>()); });
    locator.registerLazySingleton<GroupCallRemoteDatasource>(
        [&locator] { return std::make_shared<GroupCallRemoteDatasource>(locator.ref<DioClient>()); });
    locator.registerLazySingleton<GroupCallRepository>([&locator]() -> std::shared_ptr<GroupCallRepository> {
        return std::make_shared<GroupCallRepositoryImpl>(locator.ref<GroupCallRemoteDatasource>());
    });
    // GroupCallBloc, registered with the account services, takes its operations from this entry,
    // so replacing the implementation here changes what the bloc can do.
    locator.registerLazySingleton<GroupCallOperations>(
        []() -> std::shared_ptr<GroupCallOperations> { return std::make_shared<UnsupportedGroupCallOperations>(); });
    // Nothing above waits, but this statement makes the body a coroutine. An exception from either
    // init() therefore travels in the returned task and reaches whoever awaits it.
    co_return;
}

void CallHistoryModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    // The connections are made when the feed is first looked up, so events before that are not
    // passed on. The lambdas hold a plain pointer because a shared one, stored in the feed's own
    // connections, would keep the feed alive. With the feed as context, the connections end when
    // it is destroyed.
    locator.registerLazySingleton<GroupCallFeed>([&locator] {
        auto feed = std::make_shared<GroupCallFeed>();
        GroupCallFeed* target = feed.get();
        CallEvents& events = locator.ref<CallEvents>();
        QObject::connect(&events, &CallEvents::gcStatus, target,
                         [target](const GroupCallUpdate& u) { emit target->statusUpdated(u.payload); });
        QObject::connect(&events, &CallEvents::gcKicked, target,
                         [target](const GroupCallUpdate& u) { emit target->kicked(u.payload); });
        QObject::connect(&events, &CallEvents::gcMuteRequest, target,
                         [target](const GroupCallUpdate& u) { emit target->muteRequested(u.payload); });
        QObject::connect(&events, &CallEvents::gcHostChanged, target,
                         [target](const GroupCallUpdate& u) { emit target->hostChanged(u.payload); });
        QObject::connect(&events, &CallEvents::gcEnded, target,
                         [target](const GroupCallUpdate& u) { emit target->ended(u.payload); });
        return feed;
    });
    // For the group-call screen that drives it; nothing looks it up yet.
    locator.registerLazySingleton<GroupCallBloc>([&locator] {
        // Looking up the feed here also creates it if needed, so building the bloc is enough to
        // start the forwarding of call events.
        return std::make_shared<GroupCallBloc>(locator.ref<GroupCallRepository>(), locator.ref<GroupCallOperations>(),
                                               locator.ref<GroupCallFeed>());
    });
}

void CallHistoryModule::addAccountSteps(AccountSteps& steps, ServiceLocator& locator)
{
    // The calls of another account go with the rest of its data; the same account keeps them.
    SignOutCleanup::Step before = std::move(steps.cleanup.dropOtherAccountsData);
    // Wraps the step that was there before, so steps added earlier run first and the chain is
    // kept. The body reads the captured locator again after waiting, and a lambda's captures live
    // in the closure, not in the coroutine. The stored step must therefore not be replaced or
    // destroyed while a run is in progress.
    steps.cleanup.dropOtherAccountsData = [before, &locator]() -> QCoro::Task<> {
        if (before)
            co_await before();
        const std::optional<QString> account = co_await locator.ref<AccountOwner>().signedInAccount();
        // With no signed-in account there is nobody to claim the calls for, and the stores are
        // left as they are. Testing for the cache alone is enough, because registerServices()
        // registers it after the mesh repository.
        if (!account || !locator.isRegistered<CallHistoryCacheService>())
            co_return;
        CallHistoryOwner owner(locator.ref<BoxStore>(), locator.ref<CallHistoryCacheService>(),
                               locator.ref<HiveMeshCallHistoryRepository>());
        owner.claimFor(*account);
    };
}

void CallHistoryModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // The page factories run long after this method returns, so they capture pointers to the
    // long-lived objects and not the context, which may be gone by then.
    ServiceLocator* locator = &context.locator;
    Clock* clock = &context.clock;
    engine::PluginRegistry* plugins = context.plugins;
    router.setPageFactory(QString::fromLatin1(routes::kCallHistory),
                          [locator, clock, plugins](const RouteState&, AppRouter& r) {
                              return callHistoryScreen(*locator, *clock, r, plugins);
                          });
    // The repository is looked up when the page opens, not when the route is set, so the first
    // visit may be what creates it. The call's id comes from the route's path.
    router.setPageFactory(QString::fromLatin1(routes::kGroupCall), [locator](const RouteState& state, AppRouter&) {
        return new GroupCallScreen(state.pathParameter(QStringLiteral("id")), locator->ref<GroupCallRepository>());
    });
}

ZORVA_FEATURE_MODULE(CallHistoryModule)

}  // namespace zorva
