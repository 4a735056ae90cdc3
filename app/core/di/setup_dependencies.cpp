#include "app/core/di/setup_dependencies.h"

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/di/service_locator.h"
#include "app/core/services/connectivity_watcher.h"
#include "app/core/services/device_id_service.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/services/simple_list_cache.h"
#include "app/core/services/update_check_service.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/storage/secure_storage_service.h"
#include "app/core/storage/sync_cursor_storage.h"
#include "app/core/utils/async_task.h"
#include "app/core/utils/clock.h"
#include "app/core/router/pending_consent_store.h"
#include "app/core/storage/secure_storage_oauth_pending.h"
#include "app/features/mail/data/mail_repository_impl.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/oauth/data/oauth_pending_request.h"
#include "app/features/oauth/data/oauth_repository_impl.h"
#include "app/features/oauth/presentation/oauth_authorize_bloc.h"
#include "app/core/router/mail_account_probe.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/platform/call_kit_desktop.h"
#include "app/core/platform/fcm_messaging.h"
#include "app/core/platform/mesh_transport_desktop_stub.h"
#include "app/core/services/video_effects_service.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/connectivity/connectivity_plugin.h"

namespace zorva {

namespace {

// "endpoint_cache": the one remembered base URL; opened only with more than one candidate.
EndpointCache openEndpointCache()
{
    Box& box = BoxStore::instance().openBox(QString::fromLatin1(EndpointService::kCacheBox));
    const QString key = QString::fromLatin1(EndpointService::kCacheKey);
    return EndpointCache{
        [&box, key] { return box.get(key); },
        [&box, key](const QString& url) { box.putText(key, url); },
    };
}

engine::ConnectivityPlugin* connectivityPlugin()
{
    engine::PluginRegistry* plugins = engine::PluginRegistry::current();
    return plugins ? plugins->get<engine::ConnectivityPlugin>() : nullptr;
}

}  // namespace

// The rows below run in the registration order of the whole app; each feature adds its own rows
// at their place. Awaited steps complete before the next row.
QCoro::Task<> setupDependencies()
{
    ServiceLocator& locator = sl();

    // Secure storage service: first of all.
    auto secure = std::make_shared<SecureStorageService>();
    locator.registerSingleton<SecureStorageService>(secure);

    // Cache service: its four boxes first, rebuilt empty when damaged.
    co_await CacheService::init();
    locator.registerSingleton<CacheService>(std::make_shared<CacheService>());

    // Messenger caches: three boxes, rebuilt empty together when one is damaged.
    MessengerCacheService::init(BoxStore::instance());
    locator.registerSingleton<MessengerCacheService>(
        std::make_shared<MessengerCacheService>(BoxStore::instance(), Clock::system()));

    // Boxes that lazily created services reach synchronously by name. These have no fallback: a
    // box that cannot be opened ends the set-up with that error.
    BoxStore& boxes = BoxStore::instance();
    BoxOptions textValues;
    textValues.values = BoxValues::Text;
    boxes.openBox(QString::fromLatin1(SyncCursorStorage::kBoxName), textValues);
    locator.registerLazySingleton<SyncCursorStorage>([] { return std::make_shared<SyncCursorStorage>(); });
    for (const char* name : {OutboxQueue::kBoxName, "notes_local", "notes_tombstones", "calendar_events_local",
                             "contacts_local", "assistant_draft", "assistant_instructions"})
        boxes.openBox(QString::fromLatin1(name), textValues);
    boxes.openBox(QString::fromLatin1(SavedConversationIdCache::kBoxName), textValues);
    locator.registerLazySingleton<SavedConversationIdCache>(
        [] { return std::make_shared<SavedConversationIdCache>(); });

    // Message drafts, then unsent messages; each box rebuilt empty when damaged.
    auto drafts = std::make_shared<MessageDraftService>(BoxStore::instance());
    drafts->init();
    locator.registerSingleton<MessageDraftService>(drafts);
    auto pending = std::make_shared<PendingMessageService>(BoxStore::instance());
    pending->init();
    locator.registerSingleton<PendingMessageService>(pending);

    // List caches of notes and calendar, each rebuilt empty when damaged.
    auto notesCache = std::make_shared<SimpleListCache>(QStringLiteral("notes_cache"));
    co_await notesCache->init();
    locator.registerSingleton<SimpleListCache>(notesCache, QStringLiteral("notes"));
    auto calendarCache = std::make_shared<SimpleListCache>(QStringLiteral("calendar_cache"));
    co_await calendarCache->init();
    locator.registerSingleton<SimpleListCache>(calendarCache, QStringLiteral("calendar"));

    // Endpoint service: candidates and the remembered choice.
    auto endpoints = std::make_shared<EndpointService>(EndpointService::buildSettings(), &openEndpointCache);
    co_await endpoints->init();
    locator.registerSingleton<EndpointService>(endpoints);

    // Device id, read by the REST client at every request.
    auto deviceId = std::make_shared<DeviceIdService>(std::make_shared<SecureDeviceIdStore>(secure));
    co_await deviceId->init();
    locator.registerSingleton<DeviceIdService>(deviceId);

    // The REST client, with the refresh client that follows the endpoint service.
    auto auth = std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(*endpoints),
                                                  secure);
    AuthInterceptor* const refresher = auth.get();  // owned by the REST client from here on
    std::shared_ptr<DioClient> dio =
        DioClient::create(std::move(auth), deviceId, *endpoints);
    locator.registerSingleton<DioClient>(dio);

    // The peer-to-peer link: the desktop has none. With it the other phone-only facilities, each
    // as its desktop stand-in.
    locator.registerSingleton<MeshTransport>(std::make_shared<MeshTransportDesktopStub>());
    locator.registerLazySingleton<CallKitPlatform>([] { return std::make_shared<CallKitDesktop>(); });
    locator.registerLazySingleton<FcmMessagingPlatform>([] { return std::make_shared<FcmMessagingDesktop>(); });
    locator.registerLazySingleton<BiometricAuthPlatform>([] { return std::make_shared<BiometricAuthDesktop>(); });

    // Consent for outside applications: the server calls and their repository.
    locator.registerLazySingleton<OAuthRemoteDatasource>(
        [] { return std::make_shared<OAuthRemoteDatasource>(sl().get<DioClient>()); });
    locator.registerLazySingleton<OAuthRepository>(
        [] { return std::make_shared<OAuthRepositoryImpl>(sl().get<OAuthRemoteDatasource>()); });

    // The consent request kept across sign-in; the router and post-login navigation reach it as
    // the pending consent store.
    locator.registerLazySingleton<OAuthPendingRequest>([] {
        return std::make_shared<OAuthPendingRequest>(std::make_shared<SecureStorageOAuthPending>(), Clock::system());
    });
    locator.registerLazySingleton<PendingConsentStore>([] { return sl().get<OAuthPendingRequest>(); });

    // The messenger's server access and its one realtime connection; a refused socket gets one new
    // access token through the REST client's refresh.
    locator.registerLazySingleton<MessengerRemoteDataSource>([refresher, weakDio = std::weak_ptr<DioClient>(dio)] {
        auto source = std::make_shared<MessengerRemoteDataSource>(sl().ref<DioClient>(), sl().ref<EndpointService>());
        source->setTokenRefresher([refresher, weakDio]() -> QCoro::Task<std::optional<QString>> {
            if (weakDio.expired())
                co_return std::nullopt;
            co_return co_await refresher->refreshAccessToken();
        });
        return source;
    });

    // Outbox queue, replay service and the connectivity watcher that drains it.
    locator.registerLazySingleton<OutboxQueue>([] { return std::make_shared<OutboxQueue>(Clock::system()); });
    locator.registerLazySingleton<OutboxReplayService>(
        [] { return std::make_shared<OutboxReplayService>(sl().get<OutboxQueue>()); });
    locator.registerLazySingleton<ConnectivityWatcher>([] {
        auto startDrain = [] { startDetached(sl().ref<OutboxReplayService>().drain(), QStringLiteral("[outbox]")); };
        return std::make_shared<ConnectivityWatcher>(startDrain, connectivityPlugin());
    });

    locator.registerLazySingleton<UpdateCheckService>(
        [] { return std::make_shared<UpdateCheckService>(sl().get<DioClient>()); });

    locator.registerLazySingleton<VideoEffectsService>([] { return std::make_shared<VideoEffectsService>(); });

    // The mailbox; post-login navigation asks it whether the user has one.
    locator.registerLazySingleton<MailRemoteDataSource>(
        [] { return std::make_shared<MailRemoteDataSource>(sl().get<DioClient>()); });
    locator.registerLazySingleton<IMailRepository>(
        [] { return std::make_shared<MailRepositoryImpl>(sl().get<MailRemoteDataSource>()); });
    locator.registerLazySingleton<MailAccountProbe>([] { return sl().get<IMailRepository>(); });

    // A new consent state holder for every consent screen.
    locator.registerFactory<OAuthAuthorizeBloc>(
        [] { return std::make_shared<OAuthAuthorizeBloc>(sl().get<OAuthRepository>()); });

    // Closing steps: recover the outbox, start watching connectivity, drain once.
    co_await locator.ref<OutboxQueue>().onBoot();
    locator.ref<ConnectivityWatcher>().start();
    startDetached(locator.ref<OutboxReplayService>().drain(), QStringLiteral("[outbox]"));
}

}  // namespace zorva
