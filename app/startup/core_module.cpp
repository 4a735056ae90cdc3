#include "app/startup/core_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/api/token_provider.h"
#include "app/core/desktop/services/desktop_services.h"
#include "app/core/desktop/window/window_state_persistence.h"
#include "app/core/di/account_steps.h"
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
#include "app/core/platform/fcm_messaging.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/services/connectivity_watcher.h"
#include "app/core/services/contacts_cache_service.h"
#include "app/core/services/device_id_service.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/services/simple_list_cache.h"
#include "app/core/services/update_check_service.h"
#include "app/core/services/video_effects_service.h"
#include "app/core/services/wallpaper_service.h"
#include "app/core/storage/account_data.h"
#include "app/core/storage/account_files.h"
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
#include "app/core/utils/server_reachability.h"
#include "app/core/voice/call_microphone_port.h"
#include "app/core/widgets/desktop_share.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "engine/app_entry.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/connectivity/connectivity_plugin.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QRandomGenerator>

namespace zorva {

namespace {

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

// Text boxes of the core stores, opened once the caches are (see registerServices).
constexpr const char* kTextBoxes[] = {
    SyncCursorStorage::kBoxName, OutboxQueue::kBoxName,   "notes_local",
    "notes_tombstones",          "calendar_events_local", SavedConversationIdCache::kBoxName};

// A registration of something start-up owns: the locator hands it out but never deletes it.
template <typename T> std::shared_ptr<T> notOwned(T& instance)
{
    return std::shared_ptr<T>(std::shared_ptr<void>(), &instance);
}

// The unread count of every conversation, as the notification service reads it.
ReadStateSource unreadCountsFrom(ServiceLocator& locator)
{
    return [&locator]() -> QCoro::Task<QList<ConversationUnread>> {
        const std::vector<ConversationReadState> states =
            co_await locator.ref<MessengerRemoteDataSource>().fetchReadState();
        QList<ConversationUnread> out;
        out.reserve(qsizetype(states.size()));
        for (const ConversationReadState& state : states)
            out.append(ConversationUnread{state.conversationId, state.unread});
        co_return out;
    };
}

// A sign-out clean-up step over a registered service; a service that is not registered is skipped.
template <typename Service>
SignOutCleanup::Step whenRegistered(ServiceLocator& locator, QCoro::Task<> (*action)(Service&))
{
    return [&locator, action]() -> QCoro::Task<> {
        if (locator.isRegistered<Service>())
            co_await action(locator.ref<Service>());
    };
}

// The key of the personal cache boxes, kept in the secure store; made at random the first time, or
// again when the stored one is unreadable (the boxes sealed under the old one are then dropped).
QCoro::Task<QByteArray> personalCacheKey(SecureStorageService& secure)
{
    static const QString kKeyName = QStringLiteral("cache_box_key");
    const std::optional<QString> stored = co_await secure.read(kKeyName);
    if (stored) {
        const QByteArray key = QByteArray::fromBase64(stored->toLatin1());
        if (key.size() == 32)
            co_return key;
    }
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key.data()),
                                         reinterpret_cast<quint32*>(key.data() + key.size()));
    co_await secure.write(kKeyName, QString::fromLatin1(key.toBase64()));
    co_return key;
}

}  // namespace

QList<FeatureModule::DeclaredBox> CoreModule::boxes() const
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    QList<DeclaredBox> boxes;
    // The personal caches are sealed with a key from the secure store, which is not read yet when
    // the prefetch starts: they are opened with it later, not prefetched in the clear.
    for (const char* name : {CacheService::kTenantBox, ContactsCacheService::kBoxName, "notes_cache", "calendar_cache"})
        boxes.append({QString::fromLatin1(name), BoxOptions{}});
    for (const char* name : kTextBoxes)
        boxes.append({QString::fromLatin1(name), texts});
    return boxes;
}

QCoro::Task<> CoreModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    const std::shared_ptr<BoxStore> boxes = locator.get<BoxStore>();
    Clock& clock = context.clock;

    // Secure storage service: first of all; the owner of account-bound data reads its tokens.
    auto secure = std::make_shared<SecureStorageService>(locator.ref<SecureStorage>());
    locator.registerSingleton<SecureStorageService>(secure);
    auto owner = std::make_shared<AccountOwner>(*secure);
    locator.registerSingleton<AccountOwner>(owner);

    // Cache service: its four boxes first, rebuilt empty when damaged; the personal ones sealed.
    const QByteArray cacheKey = co_await personalCacheKey(*secure);
    auto cache = std::make_shared<CacheService>(*boxes, clock, cacheKey);
    co_await cache->init();
    locator.registerSingleton<CacheService>(cache);

    // Boxes that services made on first use reach synchronously by name. These have no fallback: a
    // box that cannot be opened ends the set-up with that error. Opened after the wait above, which
    // gives the workers that prefetch them time to finish.
    BoxOptions texts;
    texts.values = BoxValues::Text;
    for (const char* name : kTextBoxes)
        boxes->openBox(QString::fromLatin1(name), texts);

    locator.registerLazySingleton<SyncCursorStorage>(
        [boxes, owner] { return std::make_shared<SyncCursorStorage>(*boxes, *owner); });
    locator.registerLazySingleton<SavedConversationIdCache>(
        [boxes, owner] { return std::make_shared<SavedConversationIdCache>(*boxes, *owner); });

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

    // Where the captures find a running call's microphone; the calls lend it.
    locator.registerSingleton<CallMicrophonePort>(std::make_shared<CallMicrophonePort>());

    // Endpoint service: candidates and the remembered choice.
    auto endpoints = std::make_shared<EndpointService>(
        EndpointService::buildSettings(), [boxes] { return openEndpointCache(*boxes); }, clock);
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
    std::shared_ptr<DioClient> dio =
        DioClient::create(std::make_unique<AuthInterceptor>(tokens), deviceId, *endpoints, context.clock);
    locator.registerSingleton<DioClient>(dio);
    locator.registerSingleton<TokenProvider>(tokens);
    // Whether the server answers, heard from the REST client and the realtime connection; the
    // signed-in frame shows it.
    auto reachability = std::make_shared<ServerReachability>();
    dio->setReachability(reachability.get());
    locator.registerSingleton<ServerReachability>(reachability);

    // The window, tray and desktop notifications start-up brought up before the registry.
    DesktopServices* desktop = context.desktop;
    if (desktop) {
        locator.registerSingleton<DesktopServices>(notOwned(*desktop));
        locator.registerSingleton<DesktopNotificationsService>(notOwned(desktop->notifications()));
    }
    // Conversation notifications kept in step with the server's read state, and the call events of
    // the incoming-call integration. Without start-up's desktop set-up it owns its own facility.
    locator.registerLazySingleton<NotificationService>([desktop, &locator]() -> std::shared_ptr<NotificationService> {
        if (desktop)
            return std::make_shared<NotificationService>(desktop->notificationFacility(), unreadCountsFrom(locator));
        auto facility = std::make_shared<FreedesktopNotificationFacility>();
        auto* service = new NotificationService(*facility, unreadCountsFrom(locator));
        return std::shared_ptr<NotificationService>(service, [facility](NotificationService* s) { delete s; });
    });

    // The phone-only facilities, each as its desktop stand-in.
    locator.registerLazySingleton<CallKitPlatform>([] { return std::make_shared<CallKitDesktop>(); });
    locator.registerLazySingleton<FcmMessagingPlatform>([] { return std::make_shared<FcmMessagingDesktop>(); });
    locator.registerLazySingleton<BiometricAuthPlatform>([] { return std::make_shared<BiometricAuthDesktop>(); });

    // Outbox queue, replay service and the connectivity watcher that drains it.
    locator.registerLazySingleton<OutboxQueue>(
        [boxes, owner, &clock] { return std::make_shared<OutboxQueue>(*boxes, *owner, clock); });
    locator.registerLazySingleton<OutboxReplayService>([owner, &locator, &clock] {
        return std::make_shared<OutboxReplayService>(locator.ref<OutboxQueue>(), *owner, clock);
    });
    engine::ConnectivityPlugin* connectivity =
        context.app.plugins ? context.app.plugins->get<engine::ConnectivityPlugin>() : nullptr;
    locator.registerLazySingleton<ConnectivityWatcher>([connectivity, &locator] {
        auto startDrain = [&locator] {
            startDetached(locator.ref<OutboxReplayService>().drain(), QStringLiteral("[outbox]"));
        };
        return std::make_shared<ConnectivityWatcher>(startDrain, connectivity);
    });

    locator.registerLazySingleton<UpdateCheckService>(
        [&locator] { return std::make_shared<UpdateCheckService>(locator.get<DioClient>()); });

    locator.registerLazySingleton<VideoEffectsService>([] { return std::make_shared<VideoEffectsService>(); });

    // Files of messages by address, without credentials, and their decoded pictures.
    locator.registerLazySingleton<PlainDownloader>([] { return std::make_shared<PlainDownloader>(); });
    locator.registerLazySingleton<ImageCache>(
        [&locator] { return std::make_shared<ImageCache>(locator.ref<PlainDownloader>()); });

    // Sharing the desktop's way, one for the run: each save dialog starts where the last save went.
    engine::PluginRegistry* plugins = context.app.plugins;
    locator.registerLazySingleton<DesktopShare>([plugins] {
        DesktopShare::Services services;
        services.dialogs = plugins ? plugins->get<engine::FileDialogsPlugin>() : nullptr;
        services.launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
        return std::make_shared<DesktopShare>(services);
    });

    // The chat wallpaper choice and the decoded pictures it is drawn from; start-up restores the
    // choice after this set-up.
    auto wallpaperPictures = std::make_shared<ChatWallpaperPictures>();
    locator.registerSingleton<ChatWallpaperPictures>(wallpaperPictures);
    locator.registerSingleton<WallpaperService>(std::make_shared<WallpaperService>(*secure, *wallpaperPictures, clock));
}

void CoreModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    // Its token comes from the TokenProvider on every connect (and one refresh after a refusal,
    // shared with the REST client); it repairs its own connection.
    locator.registerLazySingleton<RealtimeSession>([&locator, &clock] {
        auto session =
            std::make_shared<RealtimeSession>(locator.ref<EndpointService>(), locator.get<TokenProvider>(), clock);
        reportReachability(*session, locator.ref<ServerReachability>());
        return session;
    });
}

QCoro::Task<> CoreModule::start(ModuleContext& context)
{
    // Recover the outbox, start watching connectivity, drain once.
    ServiceLocator& locator = context.locator;
    co_await locator.ref<OutboxQueue>().onBoot();
    locator.ref<ConnectivityWatcher>().start();
    startDetached(locator.ref<OutboxReplayService>().drain(), QStringLiteral("[outbox]"));
}

void CoreModule::addAccountSteps(AccountSteps& steps, ServiceLocator& locator)
{
    SignOutCleanup& cleanup = steps.cleanup;
    cleanup.pushToken = [&locator]() -> QCoro::Task<std::optional<QString>> {
        if (!locator.isRegistered<FcmMessagingPlatform>())
            co_return std::nullopt;
        co_return co_await locator.ref<FcmMessagingPlatform>().getToken();
    };
    cleanup.releasePush =
        whenRegistered<FcmMessagingPlatform>(locator, [](FcmMessagingPlatform& push) { return push.deleteToken(); });
    cleanup.endAllCalls =
        whenRegistered<CallKitPlatform>(locator, [](CallKitPlatform& calls) { return calls.endAllCalls(); });
    cleanup.clearCaches = whenRegistered<CacheService>(locator, [](CacheService& caches) { return caches.clearAll(); });
    cleanup.dropPendingConsent = [&locator]() -> QCoro::Task<> {
        co_await SecureStorageOAuthPending(locator.ref<SecureStorage>()).clear();
    };
    cleanup.wipeAccountData = [&locator]() -> QCoro::Task<> {
        // The device's own boxes stay: the secure store (language, theme, device id; its account
        // keys are gone by now) and the window's place on the screen.
        const QStringList deviceBoxes = {QString::fromLatin1(SecureStorageDesktop::kBoxName),
                                         QString::fromLatin1(WindowStatePersistence::kBoxName)};
        wipeAccountFiles(locator.ref<BoxStore>(), deviceBoxes, applicationCacheDirectory());
        co_return;
    };
    cleanup.dropOtherAccountsData = [&locator]() -> QCoro::Task<> {
        co_await dropDataOfOtherAccounts(locator.ref<AccountOwner>(), locator.ref<OutboxQueue>(),
                                         locator.ref<SyncCursorStorage>(), locator.ref<SavedConversationIdCache>());
    };
}

}  // namespace zorva
