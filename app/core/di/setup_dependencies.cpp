#include "app/core/di/setup_dependencies.h"

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/api/token_provider.h"
#include "app/core/desktop/services/desktop_services.h"
#include "app/core/di/secure_auth_token_store.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/notifications/desktop/desktop_notifications_service.h"
#include "app/core/notifications/desktop/freedesktop_notification_facility.h"
#include "app/core/notifications/notification_service.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/platform/call_kit.h"
#include "app/core/platform/call_kit_desktop.h"
#include "app/core/platform/channels/app_channel.h"
#include "app/core/platform/fcm_messaging.h"
#include "app/core/platform/kyc_launcher_desktop.h"
#include "app/core/platform/mesh_transport_desktop_stub.h"
#include "app/core/router/mail_account_probe.h"
#include "app/core/router/pending_consent_store.h"
#include "app/core/services/connectivity_watcher.h"
#include "app/core/services/contacts_cache_service.h"
#include "app/core/services/device_id_service.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/services/simple_list_cache.h"
#include "app/core/services/update_check_service.h"
#include "app/core/services/video_effects_service.h"
#include "app/core/services/wallpaper_service.h"
#include "app/core/storage/account_data.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/storage/secure/secure_storage_desktop.h"
#include "app/core/storage/secure/secure_storage_oauth_pending.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/storage/sync_cursor_storage.h"
#include "app/core/theme/chat_wallpaper_pictures.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/assistant/domain/analyst_feed.h"
#include "app/features/assistant/presentation/analyst_bloc.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/data/auth_repository_impl.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/domain/call_invite_feed.h"
#include "app/features/calls/presentation/call_invite_bloc.h"
#include "app/features/contacts/data/contact_requests_repository_impl.h"
#include "app/features/contacts/data/contacts_local_data_source.h"
#include "app/features/contacts/data/contacts_outbox_replay_handler.h"
#include "app/features/contacts/data/contacts_repository_impl.h"
#include "app/features/contacts/domain/contact_requests_feed.h"
#include "app/features/contacts/presentation/contact_requests_bloc.h"
#include "app/features/groups/data/groups_repository_impl.h"
#include "app/features/groups/domain/groups_feed.h"
#include "app/features/groups/presentation/groups_bloc.h"
#include "app/features/mail/data/mail_repository_impl.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/data/mesh_bootstrap.h"
#include "app/features/mesh/data/mesh_messaging_service.h"
#include "app/features/mesh/presentation/mesh_status_bloc.h"
#include "app/features/messenger/data/hive_favorites_migration_service.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/presentation/messenger_bloc.h"
#include "app/features/messenger/presentation/messenger_desktop_hooks.h"
#include "app/features/messenger/presentation/messenger_holder_links.h"
#include "app/features/notifications/notification_store.h"
#include "app/features/oauth/data/oauth_pending_request.h"
#include "app/features/oauth/data/oauth_repository_impl.h"
#include "app/features/oauth/presentation/oauth_authorize_bloc.h"
#include "app/features/profile/data/presence_heartbeat_service.h"
#include "app/features/profile/data/presence_remote_data_source.h"
#include "app/features/profile/data/presence_repository_impl.h"
#include "app/features/profile/data/profile_remote_data_source.h"
#include "app/features/profile/presentation/bloc/profile_bloc.h"
#include "app/features/sessions/data/sessions_remote_data_source.h"
#include "app/features/sessions/data/sessions_repository_impl.h"
#include "app/features/sessions/presentation/sessions_bloc.h"
#include "engine/app_entry.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/connectivity/connectivity_plugin.h"
#include "engine/plugins/secure_storage/secure_storage_plugin.h"
#include <QGuiApplication>
#include <QJsonObject>
#include <QWindow>
#include <stdexcept>

namespace zorva {

namespace {

// The signed-in user's id as the messenger knows it; none before the messenger exists.
std::optional<QString> messengerCurrentUserId()
{
    try {
        if (sl().isRegistered<MessengerBloc>())
            return sl().ref<MessengerBloc>().state().currentUserId;
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[Messenger] the current user is not known yet"), caught);
    }
    return std::nullopt;
}

// The window and notifications as the messenger sees them: the application's focus, the desktop
// notifications service once the shell has registered one, and the first top-level window.
class ShellMessengerHooks final : public MessengerDesktopHooks {
public:
    bool windowHasFocus() const override { return QGuiApplication::focusWindow() != nullptr; }
    QCoro::Task<> showMessage(QString title, QString body, QString payload) override
    {
        if (sl().isRegistered<DesktopNotificationsService>())
            co_await sl().ref<DesktopNotificationsService>().showMessage(title, body, payload);
    }
    void showAndFocusWindow() override
    {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        if (windows.isEmpty())
            return;
        windows.first()->show();
        windows.first()->requestActivate();
    }
};

// The notification reconcile of the messenger: withdraws what has been read.
QCoro::Task<> reconcileMessengerNotifications()
{
    if (sl().isRegistered<NotificationService>())
        co_await sl().ref<NotificationService>().reconcile();
}

// "endpoint_cache": the one remembered base URL; opened only with more than one candidate.
EndpointCache openEndpointCache(BoxStore& boxes)
{
    Box& box = boxes.openBox(QString::fromLatin1(EndpointService::kCacheBox));
    const QString key = QString::fromLatin1(EndpointService::kCacheKey);
    return EndpointCache{
        [&box, key] { return box.get(key); },
        [&box, key](const QString& url) { box.putText(key, url); },
    };
}

// A registration of something start-up owns: the locator hands it out but never deletes it.
template <typename T> std::shared_ptr<T> notOwned(T& instance)
{
    return std::shared_ptr<T>(std::shared_ptr<void>(), &instance);
}

// The unread count of every conversation, as the notification service reads it.
QCoro::Task<QList<ConversationUnread>> fetchUnreadCounts()
{
    const std::vector<ConversationReadState> states = co_await sl().ref<MessengerRemoteDataSource>().fetchReadState();
    QList<ConversationUnread> out;
    out.reserve(qsizetype(states.size()));
    for (const ConversationReadState& state : states)
        out.append(ConversationUnread{state.conversationId, state.unread});
    co_return out;
}

template <typename T> T* plugin(const engine::AppContext& context)
{
    return context.plugins ? context.plugins->get<T>() : nullptr;
}

// A sign-out clean-up step over a registered service; a service that is not registered is skipped.
template <typename Service> SignOutCleanup::Step whenRegistered(QCoro::Task<> (*action)(Service&))
{
    return [action]() -> QCoro::Task<> {
        if (sl().isRegistered<Service>())
            co_await action(sl().ref<Service>());
    };
}

// What sign-out clears beyond the secure store, looked up at sign-out time.
SignOutCleanup signOutCleanup()
{
    SignOutCleanup cleanup;
    cleanup.pushToken = []() -> QCoro::Task<std::optional<QString>> {
        if (!sl().isRegistered<FcmMessagingPlatform>())
            co_return std::nullopt;
        co_return co_await sl().ref<FcmMessagingPlatform>().getToken();
    };
    cleanup.releasePush =
        whenRegistered<FcmMessagingPlatform>([](FcmMessagingPlatform& push) { return push.deleteToken(); });
    cleanup.endAllCalls = whenRegistered<CallKitPlatform>([](CallKitPlatform& calls) { return calls.endAllCalls(); });
    cleanup.clearCaches = whenRegistered<CacheService>([](CacheService& caches) { return caches.clearAll(); });
    cleanup.clearContactKeys = whenRegistered<HiveContactKeyStore>([](HiveContactKeyStore& keys) -> QCoro::Task<> {
        keys.clear();
        co_return;
    });
    cleanup.clearMessengerCache =
        whenRegistered<MessengerCacheService>([](MessengerCacheService& cache) -> QCoro::Task<> {
            cache.clearAll();
            co_return;
        });
    cleanup.clearPendingMessages =
        whenRegistered<PendingMessageService>([](PendingMessageService& pending) -> QCoro::Task<> {
            pending.clearAll();
            co_return;
        });
    cleanup.dropOtherAccountsData = []() -> QCoro::Task<> {
        co_await dropDataOfOtherAccounts(sl().ref<AccountOwner>(), sl().ref<OutboxQueue>(),
                                         sl().ref<SyncCursorStorage>(), sl().ref<SavedConversationIdCache>());
        // The contacts list of another account goes too.
        const std::optional<QString> account = co_await sl().ref<AccountOwner>().signedInAccount();
        if (account)
            sl().ref<ContactsLocalDataSource>().claimFor(*account);
    };
    return cleanup;
}

AuthBloc::Hooks authBlocHooks()
{
    AuthBloc::Hooks hooks;
    hooks.startMesh = [] { startDetached(runMeshBootstrapIfAuthenticated(sl()), QStringLiteral("[mesh-boot]")); };
    hooks.disconnectMessenger = [] {
        if (sl().isRegistered<MessengerBloc>())
            sl().ref<MessengerBloc>().add(DisconnectMessenger{});
    };
    hooks.teardownMesh = [] { return teardownMeshOnLogout(sl()); };
    return hooks;
}

// The boxes the registry opens below, each with the options its opener uses. Prefetched while the
// secure store waits for the credential store, so the registry finds them open.
QList<std::pair<QString, BoxOptions>> registryBoxes()
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    QList<std::pair<QString, BoxOptions>> boxes;
    for (const char* name :
         {CacheService::kProfileBox, CacheService::kKycBox, CacheService::kTenantBox, CacheService::kSumsubBox,
          MessengerCacheService::kConversationsBox, MessengerCacheService::kMessagesBox, MessageDraftService::kBoxName,
          PendingMessageService::kBoxName, ContactsCacheService::kBoxName, "notes_cache", "calendar_cache"})
        boxes.append({QString::fromLatin1(name), BoxOptions{}});
    for (const char* name :
         {MessengerCacheService::kMeshBox, SyncCursorStorage::kBoxName, OutboxQueue::kBoxName, "notes_local",
          "notes_tombstones", "calendar_events_local", "contacts_local", "assistant_draft", "assistant_instructions",
          SavedConversationIdCache::kBoxName, HiveContactKeyStore::kBoxName})
        boxes.append({QString::fromLatin1(name), texts});
    return boxes;
}

}  // namespace

QCoro::Task<> setupStorage(engine::AppContext& context, std::shared_ptr<BoxStore> boxes)
{
    ServiceLocator& locator = sl();
    if (locator.isRegistered<SecureStorage>())
        co_return;
    if (!boxes)
        boxes = std::make_shared<BoxStore>();
    boxes->useApplicationSupportDirectory();
    boxes->prefetch(registryBoxes());
    locator.registerSingleton<BoxStore>(boxes);
    auto secure =
        std::make_shared<SecureStorageDesktop>(*boxes, plugin<engine::SecureStoragePlugin>(context), Clock::system());
    co_await secure->initialize();
    locator.registerSingleton<SecureStorage>(secure);
}

// The rows below run in the registration order of the whole app; each feature adds its own rows
// at their place. Awaited steps complete before the next row. A service is built from the
// instances made above it (held by the locator for the whole process), never from a global.
QCoro::Task<> setupDependencies(engine::AppContext& context, DesktopServices* desktop, AppRouter* router)
{
    ServiceLocator& locator = sl();
    co_await setupStorage(context);
    const std::shared_ptr<BoxStore> boxes = locator.get<BoxStore>();
    Clock& clock = Clock::system();

    // Secure storage service: first of all; the owner of account-bound data reads its tokens.
    auto secure = std::make_shared<SecureStorageService>(locator.ref<SecureStorage>());
    locator.registerSingleton<SecureStorageService>(secure);
    auto owner = std::make_shared<AccountOwner>(*secure);
    locator.registerSingleton<AccountOwner>(owner);

    // Cache service: its four boxes first, rebuilt empty when damaged.
    auto cache = std::make_shared<CacheService>(*boxes, clock);
    co_await cache->init();
    locator.registerSingleton<CacheService>(cache);

    // Messenger caches: three boxes, rebuilt empty together when one is damaged.
    MessengerCacheService::init(*boxes);
    locator.registerSingleton<MessengerCacheService>(std::make_shared<MessengerCacheService>(*boxes, Clock::system()));

    // Boxes that lazily created services reach synchronously by name. These have no fallback: a
    // box that cannot be opened ends the set-up with that error.
    BoxOptions textValues;
    textValues.values = BoxValues::Text;
    boxes->openBox(QString::fromLatin1(SyncCursorStorage::kBoxName), textValues);
    locator.registerLazySingleton<SyncCursorStorage>(
        [boxes, owner] { return std::make_shared<SyncCursorStorage>(*boxes, *owner); });
    for (const char* name : {OutboxQueue::kBoxName, "notes_local", "notes_tombstones", "calendar_events_local",
                             "contacts_local", "assistant_draft", "assistant_instructions"})
        boxes->openBox(QString::fromLatin1(name), textValues);
    boxes->openBox(QString::fromLatin1(SavedConversationIdCache::kBoxName), textValues);
    locator.registerLazySingleton<SavedConversationIdCache>(
        [boxes, owner] { return std::make_shared<SavedConversationIdCache>(*boxes, *owner); });

    // Message drafts, then unsent messages; each box rebuilt empty when damaged.
    auto drafts = std::make_shared<MessageDraftService>(*boxes);
    drafts->init();
    locator.registerSingleton<MessageDraftService>(drafts);
    auto pending = std::make_shared<PendingMessageService>(*boxes);
    pending->init();
    locator.registerSingleton<PendingMessageService>(pending);

    // The contacts cache box, rebuilt empty when damaged.
    auto contactsCache = std::make_shared<ContactsCacheService>(*boxes);
    co_await contactsCache->init();
    locator.registerSingleton<ContactsCacheService>(contactsCache);

    // List caches of notes and calendar, each rebuilt empty when damaged.
    auto notesCache = std::make_shared<SimpleListCache>(*boxes, QStringLiteral("notes_cache"));
    co_await notesCache->init();
    locator.registerSingleton<SimpleListCache>(notesCache, QStringLiteral("notes"));
    auto calendarCache = std::make_shared<SimpleListCache>(*boxes, QStringLiteral("calendar_cache"));
    co_await calendarCache->init();
    locator.registerSingleton<SimpleListCache>(calendarCache, QStringLiteral("calendar"));

    // Endpoint service: candidates and the remembered choice.
    auto endpoints = std::make_shared<EndpointService>(EndpointService::buildSettings(),
                                                       [boxes] { return openEndpointCache(*boxes); });
    co_await endpoints->init();
    locator.registerSingleton<EndpointService>(endpoints);

    // Device id, read by the REST client at every request.
    auto deviceId = std::make_shared<DeviceIdService>(std::make_shared<SecureDeviceIdStore>(*secure));
    co_await deviceId->init();
    locator.registerSingleton<DeviceIdService>(deviceId);

    // The REST client, with the refresh client that follows the endpoint service; then the access
    // token and its one refresh, shared by the REST client and everyone else who needs a token.
    auto tokens = std::make_shared<TokenProvider>(DioClient::createRefreshClient(*endpoints),
                                                  std::make_shared<SecureAuthTokenStore>(*secure));
    std::shared_ptr<DioClient> dio = DioClient::create(std::make_unique<AuthInterceptor>(tokens), deviceId, *endpoints);
    locator.registerSingleton<DioClient>(dio);
    locator.registerSingleton<TokenProvider>(tokens);

    // The window, tray and desktop notifications start-up brought up before the registry.
    if (desktop) {
        locator.registerSingleton<DesktopServices>(notOwned(*desktop));
        locator.registerSingleton<DesktopNotificationsService>(notOwned(desktop->notifications()));
    }
    // Conversation notifications kept in step with the server's read state, and the call events of
    // the incoming-call integration. Without start-up's desktop set-up it owns its own facility.
    locator.registerLazySingleton<NotificationService>([desktop]() -> std::shared_ptr<NotificationService> {
        if (desktop)
            return std::make_shared<NotificationService>(desktop->notificationFacility(), fetchUnreadCounts);
        auto facility = std::make_shared<FreedesktopNotificationFacility>();
        auto* service = new NotificationService(*facility, fetchUnreadCounts);
        return std::shared_ptr<NotificationService>(service, [facility](NotificationService* s) { delete s; });
    });

    // Notifications of other applications: the bridge to the native listener (absent here), the
    // store of recent ones and the access check.
    locator.registerLazySingleton<NotificationPlatform>([]() -> std::shared_ptr<NotificationPlatform> {
        return std::make_shared<MethodChannelNotificationPlatform>(
            std::make_unique<UnimplementedMethodChannel>(MethodChannelNotificationPlatform::kMethodChannel),
            std::make_unique<UnimplementedEventChannel>(MethodChannelNotificationPlatform::kEventChannel));
    });
    locator.registerLazySingleton<NotificationStore>(
        [] { return std::make_shared<NotificationStore>(sl().ref<NotificationPlatform>()); });
    locator.registerLazySingleton<NotificationPermissionService>(
        [] { return std::make_shared<NotificationPermissionService>(sl().ref<NotificationPlatform>()); });

    // The peer-to-peer link: the desktop has none. With it the other phone-only facilities, each
    // as its desktop stand-in.
    locator.registerSingleton<MeshTransport>(std::make_shared<MeshTransportDesktopStub>());
    locator.registerLazySingleton<CallKitPlatform>([] { return std::make_shared<CallKitDesktop>(); });
    locator.registerLazySingleton<FcmMessagingPlatform>([] { return std::make_shared<FcmMessagingDesktop>(); });
    locator.registerLazySingleton<BiometricAuthPlatform>([] { return std::make_shared<BiometricAuthDesktop>(); });
    if (router) {
        locator.registerLazySingleton<KycLauncherPlatform>(
            [router] { return std::make_shared<KycLauncherDesktop>(*router); });
    }

    // Mesh: the contact key store opened now, the messaging service and its status on first use.
    locator.registerSingleton<HiveContactKeyStore>(HiveContactKeyStore::open(*boxes));
    locator.registerLazySingleton<MeshMessagingService>([] {
        return std::make_shared<MeshMessagingService>(sl().ref<MeshTransport>(),
                                                      MeshStaticKeyPair::fromBuildSettings());
    });
    locator.registerLazySingleton<MeshStatusBloc>([] { return std::make_shared<MeshStatusBloc>(); });
    // The messenger's side of the mesh: on the desktop no device resolves to a user, so every
    // inbound envelope and discovery is dropped and nothing is recorded.
    locator.registerLazySingleton<MeshMessengerAdapter>([] {
        MeshMessengerAdapter::Wiring wiring;
        wiring.sendEnvelope = [](Envelope, PeerId device) -> QCoro::Task<> {
            throw std::runtime_error(("Unknown contact device: " + device.toHex()).toStdString());
            co_return;
        };
        wiring.userPkForDevice = [](const PeerId&) { return std::optional<PeerId>{}; };
        wiring.contactUserIdForUserPk = [](const PeerId&) { return std::optional<QString>{}; };
        wiring.currentUserId = [] { return messengerCurrentUserId(); };
        wiring.persistMeshRecord = [](const OrderedJson&) {};
        wiring.participantsOf = [](const QString& id) {
            const auto c = sl().ref<MessengerCacheService>().getConversationById(id);
            return c ? c->participantIds : QStringList{};
        };
        return std::make_shared<MeshMessengerAdapter>(std::move(wiring));
    });

    // Account access: data sources and the repository.
    locator.registerLazySingleton<AuthRemoteDataSource>(
        [] { return std::make_shared<AuthRemoteDataSource>(sl().ref<DioClient>()); });
    locator.registerLazySingleton<ProfileRemoteDataSource>(
        [] { return std::make_shared<ProfileRemoteDataSource>(sl().get<DioClient>()); });
    locator.registerLazySingleton<AuthRepositoryImpl>([] {
        return std::make_shared<AuthRepositoryImpl>(sl().get<AuthRemoteDataSource>(), sl().get<SecureStorageService>(),
                                                    Clock::system(), signOutCleanup());
    });
    locator.registerLazySingleton<IAuthRepository>([] { return sl().get<AuthRepositoryImpl>(); });

    // The account's sessions and consent for outside applications: the server calls, then their
    // repositories.
    locator.registerLazySingleton<SessionsRemoteDataSource>(
        [] { return std::make_shared<SessionsRemoteDataSource>(sl().get<DioClient>()); });
    locator.registerLazySingleton<OAuthRemoteDatasource>(
        [] { return std::make_shared<OAuthRemoteDatasource>(sl().get<DioClient>()); });
    locator.registerLazySingleton<SessionsRepositoryImpl>(
        [] { return std::make_shared<SessionsRepositoryImpl>(sl().get<SessionsRemoteDataSource>()); });
    locator.registerLazySingleton<ISessionRepository>([] { return sl().get<SessionsRepositoryImpl>(); });
    locator.registerLazySingleton<OAuthRepository>(
        [] { return std::make_shared<OAuthRepositoryImpl>(sl().get<OAuthRemoteDatasource>()); });

    // The consent request kept across sign-in; the router and post-login navigation reach it as
    // the pending consent store.
    locator.registerLazySingleton<OAuthPendingRequest>([secureStore = locator.get<SecureStorage>(), &clock] {
        return std::make_shared<OAuthPendingRequest>(std::make_shared<SecureStorageOAuthPending>(*secureStore), clock);
    });
    locator.registerLazySingleton<PendingConsentStore>([] { return sl().get<OAuthPendingRequest>(); });

    // The messenger's server access and its one realtime connection; a refused socket gets one new
    // access token through the refresh the REST client shares.
    locator.registerLazySingleton<MessengerRemoteDataSource>([] {
        auto source = std::make_shared<MessengerRemoteDataSource>(sl().ref<DioClient>(), sl().ref<EndpointService>());
        source->setTokenProvider(sl().get<TokenProvider>());
        return source;
    });

    // Texts waiting for a mesh peer, and the messenger's repository over the data source and the mesh.
    locator.registerLazySingleton<PendingMeshSendQueue>([] { return std::make_shared<PendingMeshSendQueue>(); });
    locator.registerLazySingleton<IMessengerRepository>([] {
        MeshMessengerAdapter& adapter = sl().ref<MeshMessengerAdapter>();
        adapter.start();
        MessengerRepositoryImpl::MeshKeys keys;
        keys.userPkForContactUserId = [](const QString& userId) -> std::optional<PeerId> {
            const auto key = sl().ref<HiveContactKeyStore>().userPkForContactUserId(userId);
            return key ? std::optional<PeerId>(PeerId{*key}) : std::nullopt;
        };
        keys.devicesFor = [](const PeerId&) { return std::vector<PeerId>{}; };
        auto isMeshVisible = [](const QString& userId) {
            try {
                const auto& map = sl().ref<MeshStatusBloc>().state().visibilityByContactUserId;
                const auto it = map.find(userId);
                return it != map.end() && it->second;
            } catch (const std::exception& caught) {
                logHandled(lcMessenger, QStringLiteral("[mesh-status] visibility not known"), caught);
                return false;
            }
        };
        return std::make_shared<MessengerRepositoryImpl>(
            sl().ref<MessengerRemoteDataSource>(), adapter, sl().ref<MessengerCacheService>(), keys, isMeshVisible,
            [] { return messengerCurrentUserId(); }, sl().ref<PendingMeshSendQueue>(), Clock::system());
    });

    // The saved messages of the older local store, moved to the server once; start-up runs it.
    locator.registerLazySingleton<HiveFavoritesMigrationService>([boxes] {
        return std::make_shared<HiveFavoritesMigrationService>(
            sl().ref<IMessengerRepository>(), sl().ref<SecureStorageService>(), *boxes, Clock::system());
    });

    // The presence heartbeat: its server call, its repository, and the service, which follows the
    // application's foreground from its creation on.
    locator.registerLazySingleton<PresenceRemoteDataSource>(
        [] { return std::make_shared<PresenceRemoteDataSource>(sl().ref<DioClient>().rawClient()); });
    locator.registerLazySingleton<IPresenceRepository>(
        [] { return std::make_shared<PresenceRepositoryImpl>(sl().get<PresenceRemoteDataSource>()); });
    locator.registerLazySingleton<PresenceHeartbeatService>([] {
        auto service = std::make_shared<PresenceHeartbeatService>(sl().ref<IPresenceRepository>(), Clock::system());
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(gui, &QGuiApplication::applicationStateChanged, service.get(),
                             [raw = service.get()](Qt::ApplicationState s) { raw->didChangeAppLifecycleState(s); });
        return service;
    });

    // Outbox queue, replay service and the connectivity watcher that drains it.
    locator.registerLazySingleton<OutboxQueue>(
        [boxes, owner, &clock] { return std::make_shared<OutboxQueue>(*boxes, *owner, clock); });
    locator.registerLazySingleton<OutboxReplayService>(
        [owner] { return std::make_shared<OutboxReplayService>(sl().ref<OutboxQueue>(), *owner); });
    engine::ConnectivityPlugin* connectivity = plugin<engine::ConnectivityPlugin>(context);
    locator.registerLazySingleton<ConnectivityWatcher>([connectivity] {
        auto startDrain = [] { startDetached(sl().ref<OutboxReplayService>().drain(), QStringLiteral("[outbox]")); };
        return std::make_shared<ConnectivityWatcher>(startDrain, connectivity);
    });

    // Contacts: the offline list over the open "contacts_local" box, its repository and the replay
    // of offline accepts and rejects.
    locator.registerLazySingleton<ContactsLocalDataSource>(
        [boxes] { return std::make_shared<ContactsLocalDataSource>(*boxes); });
    locator.registerLazySingleton<IContactsRepository>([owner, &clock]() -> std::shared_ptr<IContactsRepository> {
        return std::make_shared<ContactsRepositoryImpl>(sl().ref<ContactsLocalDataSource>(),
                                                        sl().ref<MessengerRemoteDataSource>(), sl().ref<OutboxQueue>(),
                                                        sl().ref<OutboxReplayService>(), *owner, clock);
    });
    locator.registerLazySingleton<ContactsOutboxReplayHandler>([] {
        return std::make_shared<ContactsOutboxReplayHandler>(sl().ref<MessengerRemoteDataSource>(),
                                                             sl().ref<ContactsLocalDataSource>());
    });

    locator.registerLazySingleton<UpdateCheckService>(
        [] { return std::make_shared<UpdateCheckService>(sl().get<DioClient>()); });

    locator.registerLazySingleton<VideoEffectsService>([] { return std::make_shared<VideoEffectsService>(); });

    // The account and profile state holders, a new one per lookup; the root view keeps the first.
    locator.registerFactory<AuthBloc>(
        [] { return std::make_shared<AuthBloc>(sl().get<IAuthRepository>(), authBlocHooks()); });
    locator.registerFactory<ProfileBloc>([] {
        ProfileBloc::Source source;
        source.cached = [] { return sl().ref<CacheService>().getProfile(); };
        source.fetch = []() -> QCoro::Task<QJsonObject> {
            QJsonObject profile = co_await sl().ref<ProfileRemoteDataSource>().getProfile();
            co_return profile;
        };
        return std::make_shared<ProfileBloc>(std::move(source));
    });

    // The sessions state holder; the root view keeps the one it asks for first.
    locator.registerFactory<SessionsBloc>(
        [] { return std::make_shared<SessionsBloc>(sl().get<ISessionRepository>()); });

    // A new consent state holder for every consent screen.
    locator.registerFactory<OAuthAuthorizeBloc>(
        [] { return std::make_shared<OAuthAuthorizeBloc>(sl().get<OAuthRepository>()); });

    // The messenger's one state holder.
    locator.registerLazySingleton<MessengerBloc>([] {
        static ShellMessengerHooks hooks;
        MessengerBloc::Services services;
        services.dio = &sl().ref<DioClient>();
        services.secure = &sl().ref<SecureStorageService>();
        services.syncCursor = &sl().ref<SyncCursorStorage>();
        services.reconcileNotifications = [] { return reconcileMessengerNotifications(); };
        auto bloc = std::make_shared<MessengerBloc>(sl().ref<IMessengerRepository>(), sl().ref<MessengerCacheService>(),
                                                    sl().ref<PendingMessageService>(), sl().ref<PendingMeshSendQueue>(),
                                                    hooks, Clock::system(), services);
        // Coming back to the application catches up.
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(gui, &QGuiApplication::applicationStateChanged, bloc.get(),
                             [raw = bloc.get()](Qt::ApplicationState s) { raw->didChangeAppLifecycleState(s); });
        return bloc;
    });
    // The holders that follow the messenger, each hearing it through its feed (linked in
    // messenger_holder_links.cpp): the analyst bot's stream and the pending call invitation.
    locator.registerLazySingleton<AnalystFeed>([] {
        auto feed = std::make_shared<AnalystFeed>();
        linkAnalystFeed(*feed, sl().ref<IMessengerRepository>(), sl().ref<MessengerBloc>());
        return feed;
    });
    locator.registerLazySingleton<AnalystBloc>([] { return std::make_shared<AnalystBloc>(sl().ref<AnalystFeed>()); });
    locator.registerLazySingleton<CallInviteFeed>([] { return std::make_shared<CallInviteFeed>(); });
    locator.registerLazySingleton<CallInviteBloc>([] {
        auto invites = std::make_shared<CallInviteBloc>(sl().ref<CallInviteFeed>());
        linkCallInvites(sl().ref<CallInviteFeed>(), *invites, sl().ref<IMessengerRepository>(),
                        sl().ref<MessengerBloc>());
        return invites;
    });
    // The groups: administration over the messenger's REST calls, members and group calls.
    locator.registerLazySingleton<GroupsRepository>(
        [] { return std::make_shared<GroupsRepositoryImpl>(sl().ref<MessengerRemoteDataSource>()); });
    locator.registerLazySingleton<GroupsFeed>([] { return std::make_shared<GroupsFeed>(); });
    locator.registerLazySingleton<GroupsBloc>([] {
        auto groups = std::make_shared<GroupsBloc>(sl().ref<GroupsRepository>(), sl().ref<GroupsFeed>());
        linkGroups(sl().ref<GroupsFeed>(), *groups, sl().ref<IMessengerRepository>(), sl().ref<MessengerBloc>());
        return groups;
    });
    // Contact requests over the messenger's REST calls.
    locator.registerLazySingleton<ContactRequestsRepository>(
        [] { return std::make_shared<ContactRequestsRepositoryImpl>(sl().ref<MessengerRemoteDataSource>()); });
    locator.registerLazySingleton<ContactRequestsFeed>([] { return std::make_shared<ContactRequestsFeed>(); });
    locator.registerLazySingleton<ContactRequestsBloc>([] {
        auto requests = std::make_shared<ContactRequestsBloc>(sl().ref<ContactRequestsRepository>(),
                                                              sl().ref<ContactRequestsFeed>());
        linkContactRequests(sl().ref<ContactRequestsFeed>(), *requests, sl().ref<IMessengerRepository>(),
                            sl().ref<MessengerBloc>());
        return requests;
    });

    // The mailbox; post-login navigation asks it whether the user has one.
    locator.registerLazySingleton<MailRemoteDataSource>(
        [] { return std::make_shared<MailRemoteDataSource>(sl().get<DioClient>()); });
    locator.registerLazySingleton<IMailRepository>(
        [] { return std::make_shared<MailRepositoryImpl>(sl().get<MailRemoteDataSource>()); });
    locator.registerLazySingleton<MailAccountProbe>([] { return sl().get<IMailRepository>(); });

    // Files of messages by address, without credentials, and their decoded pictures; the call lines.
    locator.registerLazySingleton<PlainDownloader>([] { return std::make_shared<PlainDownloader>(); });
    locator.registerLazySingleton<ImageCache>([] { return std::make_shared<ImageCache>(sl().ref<PlainDownloader>()); });
    locator.registerLazySingleton<CallStateService>([] { return std::make_shared<CallStateService>(); });

    // The chat wallpaper choice and the decoded pictures it is drawn from; start-up restores the
    // choice after this set-up.
    auto wallpaperPictures = std::make_shared<ChatWallpaperPictures>();
    locator.registerSingleton<ChatWallpaperPictures>(wallpaperPictures);
    locator.registerSingleton<WallpaperService>(
        std::make_shared<WallpaperService>(*secure, *wallpaperPictures, Clock::system()));

    // Closing steps: recover the outbox, start watching connectivity, drain once.
    co_await locator.ref<OutboxQueue>().onBoot();
    locator.ref<OutboxReplayService>().registerHandler(locator.get<ContactsOutboxReplayHandler>());
    locator.ref<ConnectivityWatcher>().start();
    startDetached(locator.ref<OutboxReplayService>().drain(), QStringLiteral("[outbox]"));
}

}  // namespace zorva
