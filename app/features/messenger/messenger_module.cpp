#include "app/features/messenger/messenger_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/account_steps.h"
#include "app/core/di/service_locator.h"
#include "app/core/notifications/desktop/desktop_notifications_service.h"
#include "app/core/notifications/notification_service.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/router/app_router.h"
#include "app/core/router/shell_scope.h"
#include "app/core/services/share_intent_service.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/storage/sync_cursor_storage.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"
#include "app/features/messenger/data/chunked_upload_service.h"
#include "app/features/messenger/data/hive_favorites_migration_service.h"
#include "app/features/messenger/data/mesh_messenger_adapter.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_events.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/data/messenger_repository_impl.h"
#include "app/features/messenger/data/peer_profile_api.h"
#include "app/features/messenger/data/pending_action_queue.h"
#include "app/features/messenger/data/pending_mesh_send_queue.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/domain/badge_counts.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/domain/messenger_desktop_hooks.h"

#include <QGuiApplication>
#include <QWindow>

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

}  // namespace

MessengerBloc& shellMessenger(AppRouter& router)
{
    ShellScope* scope = router.shellScope();
    if (!scope)
        throw std::logic_error("a signed-in screen was built outside the shell");
    return scope->ref<MessengerBloc>();
}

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
        // The badge counts that other features own, each registered by its owner.
        if (locator.isRegistered<MissedCallsCount>())
            services.countMissedCalls = locator.ref<MissedCallsCount>().count;
        if (locator.isRegistered<PendingInvitesCount>())
            services.countPendingInvites = locator.ref<PendingInvitesCount>().count;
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

ZORVA_FEATURE_MODULE(MessengerModule)

}  // namespace zorva
