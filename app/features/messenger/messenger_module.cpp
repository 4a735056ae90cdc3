#include "app/features/messenger/messenger_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/api/token_provider.h"
#include "app/core/desktop/services/desktop_services.h"
#include "app/core/desktop/shell/desktop_shell.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/file_cache.h"
#include "app/core/files/file_opener.h"
#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/media_room/room_client.h"
#include "app/core/notifications/desktop/desktop_notifications_service.h"
#include "app/core/notifications/notification_service.h"
#include "app/core/platform/camera_capture.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/router/shell_scope.h"
#include "app/core/services/share_intent_service.h"
#include "app/core/services/wallpaper_service.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/storage/sync_cursor_storage.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/chat_wallpaper_pictures.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/utils/server_reachability.h"
#include "app/core/widgets/desktop_share.h"
#include "app/features/assistant/assistant_module.h"
#include "app/features/assistant/domain/analyst_bloc.h"
#include "app/features/assistant/domain/analyst_feed.h"
#include "app/features/auth/domain/account_steps.h"
#include "app/features/billing/billing_module.h"
#include "app/features/billing/presentation/widgets/balance_chip.h"
#include "app/features/calendar/data/calendar_remote_data_source.h"
#include "app/features/calls/calls_module.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/calls/domain/call_invite_feed.h"
#include "app/features/contacts/contacts_module.h"
#include "app/features/contacts/domain/contact_directory.h"
#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/contacts/domain/contact_requests_feed.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/domain/groups_feed.h"
#include "app/features/groups/groups_module.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"
#include "app/features/messenger/data/chunked_upload_service.h"
#include "app/features/messenger/data/contact_requests_repository_impl.h"
#include "app/features/messenger/data/groups_repository_impl.h"
#include "app/features/messenger/data/hive_favorites_migration_service.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_events.h"
#include "app/features/messenger/data/messenger_prefs_store.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/peer_profile_api.h"
#include "app/features/messenger/data/pending_action_queue.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/data/poll_api.h"
#include "app/features/messenger/presentation/chat_attach/attachment_sender.h"
#include "app/features/messenger/presentation/chat_channel/channel_composer.h"
#include "app/features/messenger/presentation/chat_room/message_image_gallery.h"
#include "app/features/messenger/presentation/chat_room_parts/chat_room_parts.h"
#include "app/features/messenger/presentation/messenger_bloc.h"
#include "app/features/messenger/presentation/messenger_desktop_hooks.h"
#include "app/features/messenger/presentation/messenger_holder_links.h"
#include "app/features/messenger/presentation/screens/chat_room_screen.h"
#include "app/features/messenger/presentation/screens/contact_request_rules.h"
#include "app/features/messenger/presentation/screens/contact_requests_screen.h"
#include "app/features/messenger/presentation/screens/conversations/conversations_screen.h"
#include "app/features/messenger/presentation/screens/peer/share_target_screen.h"
#include "app/features/messenger/presentation/screens/peer/shared_media_screen.h"
#include "app/features/messenger/presentation/screens/peer/user_profile_screen.h"
#include "app/features/messenger/presentation/screens/user_search_screen.h"
#include "app/features/messenger/presentation/shell/shell_messenger_link.h"
#include "app/features/profile/data/profile_remote_data_source.h"
#include "app/features/profile/domain/i_presence_repository.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/l10n/app_localizations.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/media/media_backend.h"
#include "engine/plugins/media/video_media.h"
#include "engine/plugins/save_to_gallery/save_to_gallery_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include "zorva/build_config.h"

#include <stdexcept>

namespace zorva {

namespace {

// The signed-in user's id as the messenger knows it; none before the messenger exists.
std::optional<QString> messengerCurrentUserId(ServiceLocator& locator)
{
    try {
        if (locator.isRegistered<MessengerBloc>())
            return locator.ref<MessengerBloc>().state().currentUserId;
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[Messenger] the current user is not known yet"), caught);
    }
    return std::nullopt;
}

// The window and notifications as the messenger sees them: the application's focus, the desktop
// notifications service once the shell has registered one, and the first top-level window.
class ShellMessengerHooks final : public MessengerDesktopHooks {
public:
    explicit ShellMessengerHooks(ServiceLocator& locator) : locator_(locator) {}
    bool windowHasFocus() const override { return QGuiApplication::focusWindow() != nullptr; }
    QCoro::Task<> showMessage(QString title, QString body, QString payload) override
    {
        if (locator_.isRegistered<DesktopNotificationsService>())
            co_await locator_.ref<DesktopNotificationsService>().showMessage(title, body, payload);
    }
    QCoro::Task<> showCallInvite(QString title, QString body, QString payload) override
    {
        if (locator_.isRegistered<DesktopNotificationsService>())
            co_await locator_.ref<DesktopNotificationsService>().showCallInvite(title, body, payload);
    }
    void showAndFocusWindow() override
    {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        if (windows.isEmpty())
            return;
        windows.first()->show();
        windows.first()->requestActivate();
    }

private:
    ServiceLocator& locator_;
};

// Signed-in screens take the messenger's state holder from the shell they are built in; the router
// builds the shell before its pages.
MessengerBloc& shellMessenger(AppRouter& router)
{
    ShellScope* scope = router.shellScope();
    if (!scope)
        throw std::logic_error("a signed-in screen was built outside the shell");
    return scope->ref<MessengerBloc>();
}

// The people screens of the messenger draw its state holder; they open other routes through the
// navigator above them.
QWidget* contactRequestsScreen(const RouteState& state, AppRouter& router, ServiceLocator& locator, Clock& clock)
{
    ContactRequestsScreen::Services services;
    services.clock = &clock;
    services.contacts = locator.get<ContactDirectory>().get();
    const int tab = contact_request_rules::initialTab(state.queryValue(QStringLiteral("tab")).value_or(QString()));
    MessengerBloc& messenger = shellMessenger(router);
    return new ContactRequestsScreen(messenger, router.shellScope()->ref<ContactRequestsBloc>(), tab,
                                     std::move(services));
}

QWidget* userSearchScreen(AppRouter& router, ServiceLocator& locator, Clock& clock)
{
    UserSearchScreen::Services services;
    services.clock = &clock;
    services.contacts = locator.get<ContactDirectory>().get();
    MessengerBloc& messenger = shellMessenger(router);
    return new UserSearchScreen(messenger, router.shellScope()->ref<ContactRequestsBloc>(), std::move(services));
}

// The messenger home takes the messenger's state holder from the shell, its services from the
// locator and the profile from the root view; its pins and archive store is its own.
ConversationsServices conversationsServices(AppRouter& router, const RouteContext& context)
{
    ServiceLocator& locator = context.locator;
    ConversationsServices services;
    services.bloc = &shellMessenger(router);
    services.groups = router.shellScope()->get<GroupsBloc>().get();
    services.requests = router.shellScope()->get<ContactRequestsBloc>().get();
    services.profile = context.rootHolder<ProfileBloc>(router.view()).get();
    services.profileSource = locator.get<ProfileRemoteDataSource>().get();
    services.prefs = std::make_shared<MessengerPrefsStore>(locator.ref<BoxStore>(), locator.ref<AccountOwner>());
    services.cache = locator.get<CacheService>().get();
    services.savedIdCache = locator.get<SavedConversationIdCache>().get();
    services.repository = locator.get<IMessengerRepository>().get();
    services.clock = &context.clock;
    services.images = locator.get<ImageCache>().get();
    // The app bar's balance is the signed-in frame's shared one.
    services.makeBalanceChip = [balance = router.shellScope()->get<BalanceBloc>(QString::fromLatin1(
                                    BalanceBloc::kGlobalBalance))] { return new BalanceChip(balance.get()); };
    services.makeTopicsPage = [&locator, clock = &context.clock](const QString& id, const QString& title,
                                                                 std::function<void()> back) {
        return makeTopicsPage(locator, *clock, id, title, std::move(back));
    };
    return services;
}

// A camera photo's JPEG quality, of 100.
constexpr int kCameraPhotoQuality = 85;

QWidget* buildChatRoom(const RouteState& state, AppRouter& router, ServiceLocator& locator,
                       engine::PluginRegistry* plugins, Clock& clock)
{
    ChatRoomController::Services room{shellMessenger(router), locator.ref<MessengerRemoteDataSource>(), clock};
    room.drafts = locator.get<MessageDraftService>().get();
    room.contacts = locator.get<ContactDirectory>().get();
    room.fetchChannelFallbackIfNeeded = &fetchChannelFallbackIfNeeded;
    ChatRoomScreen::Services services{std::move(room)};
    services.images = locator.get<ImageCache>().get();
    services.wallpaper = locator.get<WallpaperService>().get();
    services.wallpaperPictures = locator.get<ChatWallpaperPictures>().get();
    services.analyst = router.shellScope()->get<AnalystBloc>().get();
    services.invites = router.shellScope()->get<CallInviteBloc>().get();
    services.openUrl = [plugins](const QUrl& url) {
        auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
        return launcher && launcher->launch(url);
    };
    auto* screen = new ChatRoomScreen(ChatRoomArgs::fromRoute(state), std::move(services));
    ChatRoomParts::Services parts{locator.ref<IMessengerRepository>()};
    parts.drafts = locator.get<MessageDraftService>().get();
    parts.secure = locator.get<SecureStorageService>().get();
    parts.mesh = locator.get<MeshStatusBloc>().get();
    parts.groups = router.shellScope()->get<GroupsBloc>().get();
    parts.heldCallLines = [calls = locator.get<CallStateService>()] { return calls->lineCount(); };
    parts.downloader = locator.get<PlainDownloader>().get();
    parts.images = locator.get<ImageCache>().get();
    parts.fileDialogs = plugins ? plugins->get<engine::FileDialogsPlugin>() : nullptr;
    parts.presence = locator.get<IPresenceRepository>().get();
    parts.senders = locator.get<AttachmentSenders>().get();
    parts.polls = std::make_shared<DioPollApi>(locator.ref<DioClient>());
    parts.rooms = locator.get<RoomClient>().get();
    parts.audio = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
    parts.recorder = plugins ? plugins->get<engine::AudioRecorderPlugin>() : nullptr;
    parts.video = plugins ? plugins->get<engine::VideoMediaPlugin>() : nullptr;
    parts.gallery = plugins ? plugins->get<engine::SaveToGalleryPlugin>() : nullptr;
    parts.share = locator.isRegistered<DesktopShare>() ? locator.get<DesktopShare>().get() : nullptr;
    parts.launch = [plugins](const QUrl& url) {
        auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
        return launcher && launcher->launch(url);
    };
    parts.pickers.takePhoto = [camera = CameraCapture(plugins ? &plugins->mediaBackend() : nullptr)] {
        return camera.takePhoto(kCameraPhotoQuality);
    };
    ChatRoomParts::install(*screen, std::move(parts));
    return screen;
}

// A shared document is stored where the chat room keeps its documents and opened the same way,
// asking first for a type that could run code.
QCoro::Task<> openSharedDocument(std::shared_ptr<PlainDownloader> downloader, engine::PluginRegistry* plugins,
                                 QString url, QString fileName, QPointer<QWidget> anchor)
{
    const PrivateTempFiles temp;
    FileCache documents(temp.root() + QStringLiteral("/messenger_files"), *downloader);
    const FileOpener opener(
        [plugins](const QUrl& fileUrl) {
            auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
            return launcher && launcher->launch(fileUrl);
        },
        ChatRoomParts::askBeforeRunnable(anchor));
    QString path;
    try {
        path = co_await documents.getSingleFile(url, fileName);
    } catch (const std::exception&) {
        if (anchor) {
            const AppLocalizations* t = AppLocalizations::of(anchor);
            TransientBar::show(anchor, t ? t->chatFileDownloadError() : QStringLiteral("File download error"),
                               &AppColorsExtension::error);
        }
        co_return;
    }
    co_await opener.open(path);
}

// How the shared media open what they show: documents through the chat room's file cache and
// opener, pictures in its zoomable picture view.
SharedMediaServices sharedMediaServices(ServiceLocator& locator, engine::PluginRegistry* plugins, Clock& clock)
{
    SharedMediaServices media;
    media.api = &locator.ref<PeerProfileApi>();
    media.images = locator.get<ImageCache>().get();
    media.clock = &clock;
    media.openUrl = [plugins](const QUrl& url) {
        auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
        return launcher && launcher->launch(url);
    };
    media.createPlayer = [plugins](QObject* parent) -> engine::AudioPlayer* {
        auto* players = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
        return players ? players->createPlayer(parent) : nullptr;
    };
    if (std::shared_ptr<PlainDownloader> downloader = locator.get<PlainDownloader>()) {
        media.openDocument = [downloader, plugins](const QString& url, const QString& fileName, QWidget* anchor) {
            startDetached(openSharedDocument(downloader, plugins, url, fileName, QPointer<QWidget>(anchor)),
                          QStringLiteral("[SharedMedia]"));
        };
    }
    media.showImage = [images = locator.get<ImageCache>()](const QString& url, const QString&, QWidget* anchor) {
        QWidget* window = anchor ? anchor->window() : nullptr;
        auto* gallery = new MessageImageGallery({url}, {QString()}, 0, images.get(), window);
        gallery->show();
        gallery->raise();
        gallery->setFocus();
    };
    return media;
}

QWidget* userProfileScreen(const RouteState& state, AppRouter& router, ServiceLocator& locator,
                           engine::PluginRegistry* plugins, Clock& clock)
{
    UserProfileScreen::Services services;
    services.api = &locator.ref<PeerProfileApi>();
    services.messenger = &shellMessenger(router);
    services.requests = router.shellScope()->get<ContactRequestsBloc>().get();
    services.clock = &clock;
    services.images = locator.get<ImageCache>().get();
    MessengerRemoteDataSource* source = &locator.ref<MessengerRemoteDataSource>();
    services.createConversation = [source](QString userId) -> QCoro::Task<QString> {
        const ConversationEntity conversation = co_await source->createConversation(userId);
        co_return conversation.id;
    };
    services.heldCallLines = [calls = locator.get<CallStateService>()] { return calls->lineCount(); };
    IPresenceRepository* presence = locator.get<IPresenceRepository>().get();
    services.presence = [presence](QString userId) -> QCoro::Task<LastSeenInput> {
        const PresenceEntity answer = co_await presence->getPresence(userId);
        co_return answer.lastSeenInput();
    };
    std::shared_ptr<DesktopShare> share = locator.isRegistered<DesktopShare>() ? locator.get<DesktopShare>() : nullptr;
    services.shareText = [share](const QWidget* anchor, const QString& text) {
        if (share)
            share->shareText(anchor, text);
    };
    services.publicSiteUrl = QString::fromUtf8(build::kPublicSiteUrl.data(), qsizetype(build::kPublicSiteUrl.size()));
    services.media = sharedMediaServices(locator, plugins, clock);
    return new UserProfileScreen(state.pathParameter(QStringLiteral("userId")), std::move(services));
}

// The share target lies outside the signed-in frame: it reaches the account's messenger through the
// locator, and lists nothing while no one is signed in.
QWidget* shareTargetScreen(const RouteState& state, ServiceLocator& locator, Clock& clock)
{
    ShareTargetScreen::Services services;
    if (locator.isRegistered<MessengerBloc>())
        services.messenger = &locator.ref<MessengerBloc>();
    services.api = &locator.ref<PeerProfileApi>();
    services.shareIntent = locator.get<ShareIntentService>().get();
    services.clock = &clock;
    return new ShareTargetScreen(state.extra.toList(), services);
}

}  // namespace

QList<FeatureModule::DeclaredBox> MessengerModule::boxes() const
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    return {{QString::fromLatin1(MessengerCacheService::kConversationsBox), MessengerCacheService::cacheBoxOptions()},
            {QString::fromLatin1(MessengerCacheService::kMessagesBox), MessengerCacheService::cacheBoxOptions()},
            {QString::fromLatin1(MessageDraftService::kBoxName), BoxOptions{}},
            {QString::fromLatin1(PendingMessageService::kBoxName), BoxOptions{}},
            {QString::fromLatin1(PendingActionQueue::kBoxName), BoxOptions{}},
            {QString::fromLatin1(MessengerCacheService::kMeshBox), texts}};
}

QCoro::Task<> MessengerModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    BoxStore& boxes = locator.ref<BoxStore>();
    Clock& clock = context.clock;

    // Messenger caches: three boxes, rebuilt empty together when one is damaged. They keep each
    // account's data apart by clearing it at sign-out.
    MessengerCacheService::init(boxes);
    locator.registerSingleton<MessengerCacheService>(std::make_shared<MessengerCacheService>(boxes, clock));

    // Message drafts, then unsent messages; each box rebuilt empty when damaged.
    auto drafts = std::make_shared<MessageDraftService>(boxes);
    drafts->init();
    locator.registerSingleton<MessageDraftService>(drafts);
    auto pending = std::make_shared<PendingMessageService>(boxes);
    pending->init();
    locator.registerSingleton<PendingMessageService>(pending);
    // Unanswered actions (deletes, edits, reactions, read marks, call ends), kept like messages.
    auto actions = std::make_shared<PendingActionQueue>(boxes);
    actions->init();
    locator.registerSingleton<PendingActionQueue>(actions);

    // The messenger's side of the mesh: on the desktop no device resolves to a user, so every
    // inbound envelope and discovery is dropped and nothing is recorded.
    locator.registerLazySingleton<MeshMessengerAdapter>([&locator] {
        MeshMessengerAdapter::Wiring wiring;
        wiring.sendEnvelope = [](Envelope, PeerId device) -> QCoro::Task<> {
            throw std::runtime_error(("Unknown contact device: " + device.toHex()).toStdString());
            co_return;
        };
        wiring.userPkForDevice = [](const PeerId&) { return std::optional<PeerId>{}; };
        wiring.contactUserIdForUserPk = [](const PeerId&) { return std::optional<QString>{}; };
        wiring.currentUserId = [&locator] { return messengerCurrentUserId(locator); };
        wiring.persistMeshRecord = [](const OrderedJson&) {};
        wiring.participantsOf = [&locator](const QString& id) {
            const auto c = locator.ref<MessengerCacheService>().getConversationById(id);
            return c ? c->participantIds : QStringList{};
        };
        return std::make_shared<MeshMessengerAdapter>(std::move(wiring));
    });
    // The files other applications share; on the desktop none arrive, and its receiver is inert.
    if (!locator.isRegistered<ShareIntentService>())
        locator.registerSingleton<ShareIntentService>(std::make_shared<ShareIntentService>());
    // Another user's profile, aliases and shared media: plain calls of the REST client.
    locator.registerLazySingleton<PeerProfileApi>(
        [&locator] { return std::make_shared<PeerProfileApi>(locator.ref<DioClient>()); });
    co_return;
}

void MessengerModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;

    // The messenger's inbound events, decoded once for every listener; then the messenger's server
    // access: REST, its streams (fed by those events) and its emits on the account's realtime session.
    locator.registerLazySingleton<MessengerEvents>(
        [&locator] { return std::make_shared<MessengerEvents>(locator.ref<RealtimeSession>()); });
    locator.registerLazySingleton<MessengerRemoteDataSource>([&locator, &clock] {
        auto source = std::make_shared<MessengerRemoteDataSource>(
            locator.ref<DioClient>(), locator.ref<RealtimeSession>(), locator.ref<MessengerEvents>(), clock);
        source->attachActionQueue(locator.ref<PendingActionQueue>());
        // The wallet's events ride on the same connection, before the messenger first connects it.
        attachBillingListener(locator, locator.ref<RealtimeSession>());
        return source;
    });

    // Texts waiting for a mesh peer, and the messenger's repository over the data source and the mesh.
    locator.registerLazySingleton<PendingMeshSendQueue>([] { return std::make_shared<PendingMeshSendQueue>(); });
    locator.registerLazySingleton<IMessengerRepository>([&locator, &clock] {
        MeshMessengerAdapter& adapter = locator.ref<MeshMessengerAdapter>();
        adapter.start();
        MessengerRepositoryImpl::MeshKeys keys;
        keys.userPkForContactUserId = [&locator](const QString& userId) -> std::optional<PeerId> {
            return locator.ref<HiveContactKeyStore>().userPkForContactUserId(userId);
        };
        keys.devicesFor = [&locator](const PeerId& userKey) {
            return locator.ref<HiveContactKeyStore>().devicesFor(userKey);
        };
        auto isMeshVisible = [&locator](const QString& userId) {
            try {
                const auto& map = locator.ref<MeshStatusBloc>().state().visibilityByContactUserId;
                const auto it = map.find(userId);
                return it != map.end() && it->second;
            } catch (const std::exception& caught) {
                logHandled(lcMessenger, QStringLiteral("[mesh-status] visibility not known"), caught);
                return false;
            }
        };
        return std::make_shared<MessengerRepositoryImpl>(
            locator.ref<MessengerRemoteDataSource>(), adapter, locator.ref<MessengerCacheService>(), keys,
            isMeshVisible, [&locator] { return messengerCurrentUserId(locator); }, locator.ref<PendingMeshSendQueue>(),
            clock);
    });

    // The saved messages of the older local store, moved to the server once; start-up runs it.
    locator.registerLazySingleton<HiveFavoritesMigrationService>([&locator, &clock] {
        return std::make_shared<HiveFavoritesMigrationService>(
            locator.ref<IMessengerRepository>(), locator.ref<SecureStorageService>(), locator.ref<BoxStore>(), clock);
    });

    // The messenger's one state holder.
    locator.registerLazySingleton<MessengerBloc>([&locator, &clock] {
        auto hooks = std::make_shared<ShellMessengerHooks>(locator);
        MessengerBloc::Services services;
        auto calls = std::make_shared<CallsRemoteDataSource>(locator.ref<DioClient>());
        auto calendar = std::make_shared<CalendarRemoteDataSource>(locator.ref<DioClient>());
        services.countMissedCalls = [calls] { return calls->countMissedCalls(); };
        services.countPendingInvites = [calendar] { return calendar->countPendingInvites(); };
        services.secure = &locator.ref<SecureStorageService>();
        services.syncCursor = &locator.ref<SyncCursorStorage>();
        services.reconcileNotifications = [&locator]() -> QCoro::Task<> {
            if (locator.isRegistered<NotificationService>())
                co_await locator.ref<NotificationService>().reconcile();
        };
        auto bloc = std::make_shared<MessengerBloc>(
            locator.ref<IMessengerRepository>(), locator.ref<MessengerCacheService>(),
            locator.ref<PendingMessageService>(), locator.ref<PendingMeshSendQueue>(), *hooks, clock, services);
        // Coming back to the application catches up.
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(gui, &QGuiApplication::applicationStateChanged, bloc.get(),
                             [raw = bloc.get()](Qt::ApplicationState s) { raw->didChangeAppLifecycleState(s); });
        // The hooks go with the state holder, after it.
        return std::shared_ptr<MessengerBloc>(bloc.get(), [bloc, hooks](MessengerBloc*) mutable {
            bloc.reset();
            hooks.reset();
        });
    });

    // Attachments go up and out from the account rather than from a room: a send outlives its room.
    locator.registerLazySingleton<ChunkedUploadService>([&locator, &clock] {
        return std::make_shared<ChunkedUploadService>(locator.ref<DioClient>().rawClient(), clock);
    });
    locator.registerLazySingleton<AttachmentSenders>([&locator] {
        MessengerBloc* bloc = &locator.ref<MessengerBloc>();
        ChunkedUploadService* uploads = &locator.ref<ChunkedUploadService>();
        return std::make_shared<AttachmentSenders>([bloc, uploads](QString id, std::optional<QString> topicId) {
            AttachmentSender::Setup setup;
            setup.conversationId = std::move(id);
            setup.topicId = std::move(topicId);
            setup.upload = [uploads](QString path, QString name, std::shared_ptr<CancelToken> cancel,
                                     std::function<void(double)> onProgress) {
                return uploads->upload(std::move(path), std::move(name), std::move(cancel), std::move(onProgress));
            };
            setup.sink = [bloc](MessengerEvent event) { bloc->add(std::move(event)); };
            setup.publicWebBaseUrl =
                QString::fromUtf8(build::kPublicWebBaseUrl.data(), qsizetype(build::kPublicWebBaseUrl.size()));
            return std::make_unique<AttachmentSender>(std::move(setup));
        });
    });

    // The holders that follow the messenger, each hearing it through its feed: its feature's typed
    // realtime events (the `feed...` of its module header) and the messenger's holder (linked in
    // messenger_holder_links.cpp). First the analyst bot's stream and the pending call invitation.
    locator.registerLazySingleton<AnalystFeed>([&locator] {
        auto feed = std::make_shared<AnalystFeed>();
        feedAnalyst(locator.ref<AnalystEvents>(), *feed);
        linkAnalystFeed(*feed, locator.ref<MessengerBloc>());
        return feed;
    });
    locator.registerLazySingleton<AnalystBloc>(
        [&locator] { return std::make_shared<AnalystBloc>(locator.ref<AnalystFeed>()); });
    locator.registerLazySingleton<CallInviteFeed>([&locator] {
        auto feed = std::make_shared<CallInviteFeed>();
        feedCallInvites(locator.ref<CallEvents>(), *feed);
        return feed;
    });
    locator.registerLazySingleton<CallInviteBloc>([&locator] {
        auto invites = std::make_shared<CallInviteBloc>(locator.ref<CallInviteFeed>());
        linkCallInvites(locator.ref<CallInviteFeed>(), *invites, locator.ref<MessengerBloc>());
        return invites;
    });
    // The groups: administration over the messenger's REST calls, members and group calls.
    locator.registerLazySingleton<GroupsRepository>(
        [&locator] { return std::make_shared<GroupsRepositoryImpl>(locator.ref<MessengerRemoteDataSource>()); });
    locator.registerLazySingleton<GroupsFeed>([&locator] {
        auto feed = std::make_shared<GroupsFeed>();
        feedGroupCalls(locator.ref<CallEvents>(), *feed);
        return feed;
    });
    locator.registerLazySingleton<GroupsBloc>([&locator] {
        auto groups = std::make_shared<GroupsBloc>(locator.ref<GroupsRepository>(), locator.ref<GroupsFeed>());
        linkGroups(locator.ref<GroupsFeed>(), *groups, locator.ref<MessengerEvents>(), locator.ref<MessengerBloc>());
        return groups;
    });
    // Contact requests over the messenger's REST calls.
    locator.registerLazySingleton<ContactRequestsRepository>([&locator] {
        return std::make_shared<ContactRequestsRepositoryImpl>(locator.ref<MessengerRemoteDataSource>());
    });
    locator.registerLazySingleton<ContactRequestsFeed>([&locator] {
        auto feed = std::make_shared<ContactRequestsFeed>();
        feedContactRequests(locator.ref<ContactEvents>(), *feed);
        return feed;
    });
    locator.registerLazySingleton<ContactRequestsBloc>([&locator] {
        auto requests =
            std::make_shared<ContactRequestsBloc>(locator.ref<ContactRequestsRepository>(),
                                                  locator.ref<ContactRequestsFeed>(), &locator.ref<ContactDirectory>());
        linkContactRequests(locator.ref<ContactRequestsFeed>(), *requests, locator.ref<MessengerBloc>());
        return requests;
    });
}

void MessengerModule::addAccountSteps(AccountSteps& steps, ServiceLocator& locator)
{
    steps.disconnectMessenger = [&locator] {
        if (locator.isRegistered<MessengerBloc>())
            locator.ref<MessengerBloc>().add(DisconnectMessenger{});
    };
    steps.cleanup.clearMessengerCache = [&locator]() -> QCoro::Task<> {
        if (locator.isRegistered<MessengerCacheService>())
            locator.ref<MessengerCacheService>().clearAll();
        co_return;
    };
    steps.cleanup.clearPendingMessages = [&locator]() -> QCoro::Task<> {
        if (locator.isRegistered<PendingMessageService>())
            locator.ref<PendingMessageService>().clearAll();
        if (locator.isRegistered<PendingActionQueue>())
            locator.ref<PendingActionQueue>().clearAll();
        co_return;
    };
}

static void installSharedMediaOpener(ServiceLocator& locator, engine::PluginRegistry* plugins, Clock& clock);

void MessengerModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // Every shell hands the messenger's state holders of the signed-in account to its frame and its
    // screens; a shell made after a sign-out and sign-in gets the new account's.
    ServiceLocator* locator = &context.locator;
    engine::PluginRegistry* plugins = context.plugins;
    Clock* clock = &context.clock;
    installSharedMediaOpener(*locator, plugins, *clock);
    router.setShellProviders([locator](ShellScope& scope) {
        scope.provide<MessengerBloc>([locator] { return locator->get<MessengerBloc>(); });
        scope.provide<AnalystBloc>([locator] { return locator->get<AnalystBloc>(); });
        scope.provide<CallInviteBloc>([locator] { return locator->get<CallInviteBloc>(); });
        scope.provide<GroupsBloc>([locator] { return locator->get<GroupsBloc>(); });
        scope.provide<ContactRequestsBloc>([locator] { return locator->get<ContactRequestsBloc>(); });
        provideGlobalBalance(scope, *locator);
    });
    router.setPageFactory(QString::fromLatin1(routes::kContactRequests),
                          [locator, clock](const RouteState& state, AppRouter& r) {
                              return contactRequestsScreen(state, r, *locator, *clock);
                          });
    router.setPageFactory(QString::fromLatin1(routes::kUserSearch), [locator, clock](const RouteState&, AppRouter& r) {
        return userSearchScreen(r, *locator, *clock);
    });
    router.setPageFactory(QString::fromLatin1(routes::kChatRoom),
                          [locator, plugins, clock](const RouteState& state, AppRouter& r) {
                              return buildChatRoom(state, r, *locator, plugins, *clock);
                          });
    router.setPageFactory(QString::fromLatin1(routes::kUserProfile),
                          [locator, plugins, clock](const RouteState& state, AppRouter& r) {
                              return userProfileScreen(state, r, *locator, plugins, *clock);
                          });
    router.setPageFactory(
        QString::fromLatin1(routes::kShareTarget),
        [locator, clock](const RouteState& state, AppRouter&) { return shareTargetScreen(state, *locator, *clock); });
    router.setPageFactory(QString::fromLatin1(routes::kMessenger), [context](const RouteState&, AppRouter& r) {
        return new ConversationsScreen(conversationsServices(r, context));
    });
}

QWidget* makeSignedInShell(AppRouter& router, QWidget* content, ServiceLocator& locator, Clock& clock)
{
    QWidget* shell = DesktopServices::makeShell(router, content);
    if (auto* frame = qobject_cast<DesktopShell*>(shell); frame && locator.isRegistered<ServerReachability>())
        frame->followServerReachability(locator.ref<ServerReachability>(), clock);
    // The analyst's holder follows its stream from the signed-in frame on, not from the first
    // chat room: a seam that arrives before any room is open is still there when one opens.
    router.shellScope()->get<AnalystBloc>();
    // Likewise the groups' holder: a group call started before a room opens shows its banner there.
    router.shellScope()->get<GroupsBloc>();
    // And the contact requests' holder, which reads them when the messenger connects.
    router.shellScope()->get<ContactRequestsBloc>();
    QPointer<AppRouter> guard(&router);
    new ShellMessengerLink(shell,
                           {shellMessenger(router), router.shellScope()->ref<CallInviteBloc>(),
                            locator.ref<MessengerRemoteDataSource>(), locator.ref<SecureStorageService>(),
                            [guard](const QString& location) {
                                if (guard)
                                    guard->push(location);
                            },
                            &router.shellScope()->ref<GroupsBloc>(), &router.shellScope()->ref<ContactRequestsBloc>(),
                            locator.isRegistered<IncomingCallRing>() ? locator.get<IncomingCallRing>() : nullptr});
    // A call left by its back arrow goes on: the frame keeps the way back to it in sight.
    if (auto* frame = qobject_cast<DesktopShell*>(shell); frame && locator.isRegistered<CallStateService>())
        frame->addBanner(makeReturnToCallBanner(locator.ref<CallStateService>(), [guard] {
            if (guard)
                guard->push(QString::fromLatin1(routes::kVoice));
        }));
    return shell;
}

QWidget* makeSharedMediaScreen(const QString& conversationId, ServiceLocator& locator, engine::PluginRegistry* plugins,
                               Clock& clock)
{
    return new SharedMediaScreen(conversationId, sharedMediaServices(locator, plugins, clock));
}

namespace {

// Keeps a page laid over its host the host's size, as a pushed page covers the one below it.
class PageCover : public QObject {
public:
    PageCover(QWidget* page, QWidget* host) : QObject(page), page_(page)
    {
        host->installEventFilter(this);
        page->setGeometry(host->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            page_->setGeometry(static_cast<QWidget*>(watched)->rect());
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* page_;
};

}  // namespace

static void installSharedMediaOpener(ServiceLocator& locator, engine::PluginRegistry* plugins, Clock& clock)
{
    if (!locator.isRegistered<SharedMediaOpener>())
        return;
    ServiceLocator* services = &locator;
    locator.ref<SharedMediaOpener>().open = [services, plugins, &clock](QWidget* from, QString conversationId) {
        if (!from)
            return;
        // Made inside its host, so it finds the host's language and theme from the start.
        auto* screen = new SharedMediaScreen(conversationId, sharedMediaServices(*services, plugins, clock), from);
        new PageCover(screen, from);
        QObject::connect(screen, &SharedMediaScreen::closeRequested, screen, &QObject::deleteLater);
        screen->show();
        screen->raise();
        screen->setFocus();
    };
}

ZORVA_FEATURE_MODULE(MessengerModule)

}  // namespace zorva
