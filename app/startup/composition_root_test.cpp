#include "app/core/api/dio_client.h"
#include "app/core/api/token_provider.h"
#include "app/core/desktop/services/desktop_services.h"
#include "app/core/di/account_steps.h"
#include "app/core/di/service_locator.h"
#include "app/core/notifications/desktop/desktop_notifications_service.h"
#include "app/core/notifications/notification_service.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/services/connectivity_watcher.h"
#include "app/core/services/contacts_cache_service.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/services/update_check_service.h"
#include "app/core/services/wallpaper_service.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/storage_fixture.h"
#include "app/core/testing/test_app_context.h"
#include "app/core/testing/wait.h"
#include "app/core/theme/chat_wallpaper_pictures.h"
#include "app/core/utils/clock.h"
#include "app/features/assistant/data/analyst_events.h"
#include "app/features/auth/domain/i_auth_repository.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/billing/data/billing_remote_data_source.h"
#include "app/features/billing/data/billing_socket_listener.h"
#include "app/features/billing/data/voice_billing_bridge.h"
#include "app/features/billing/domain/balance_bloc.h"
#include "app/features/billing/domain/billing_event_bus.h"
#include "app/features/billing/domain/billing_repository.h"
#include "app/features/calls/data/call_events.h"
#include "app/features/contacts/data/contact_events.h"
#include "app/features/contacts/domain/i_contacts_repository.h"
#include "app/features/mesh/data/device_key_sync_service.h"
#include "app/features/mesh/data/hive_contact_key_store.h"
#include "app/features/mesh/domain/mesh_status_bloc.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/data/messenger_events.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/data/pending_message_service.h"
#include "app/features/messenger/domain/i_messenger_repository.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/sessions/domain/i_session_repository.h"
#include "app/features/sessions/presentation/sessions_bloc.h"
#include "app/startup/composition_root.h"

#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {
struct NeverRegisteredService {};
}  // namespace

class CompositionRootTest : public QObject {
    Q_OBJECT
private slots:
    void registersTheServerAccessLayer()
    {
        freshAppDataDirectory();
        sl().reset();
        TestAppContext app;
        QVERIFY(run([](engine::AppContext& context) -> QCoro::Task<bool> {
                    co_await setupDependencies(context);
                    co_return true;
                }(app.context()))
                    .value);
        // Nobody is signed in yet; the sign-in's step opens the account's services.
        QVERIFY(!sl().isRegistered<MessengerBloc>());
        QVERIFY(run([]() -> QCoro::Task<bool> {
                    co_await sl().ref<AccountSteps>().cleanup.openAccount();
                    co_return true;
                }())
                    .value);

        QVERIFY(sl().isRegistered<DioClient>());
        QVERIFY(sl().isRegistered<EndpointService>());
        QVERIFY(sl().isRegistered<TokenProvider>());
        QCOMPARE(sl().ref<DioClient>().rawClient().baseUrl(), sl().ref<EndpointService>().baseUrl());
        // Lazy singletons: one instance.
        QCOMPARE(sl().get<UpdateCheckService>(), sl().get<UpdateCheckService>());
        QVERIFY(sl().get<ConnectivityWatcher>());
        QVERIFY(sl().isRegistered<MessengerCacheService>() && sl().isRegistered<MessageDraftService>()
                && sl().isRegistered<PendingMessageService>());
        QCOMPARE(sl().get<MessengerRemoteDataSource>(), sl().get<MessengerRemoteDataSource>());
        // One realtime session, and a typed event source per feature on it.
        QCOMPARE(sl().get<RealtimeSession>(), sl().get<RealtimeSession>());
        QVERIFY(sl().get<MessengerEvents>() && sl().get<CallEvents>() && sl().get<ContactEvents>()
                && sl().get<AnalystEvents>());
        // One realtime session, and a typed event source per feature on it.
        QCOMPARE(sl().get<RealtimeSession>(), sl().get<RealtimeSession>());
        QVERIFY(sl().get<MessengerEvents>() && sl().get<CallEvents>() && sl().get<ContactEvents>()
                && sl().get<AnalystEvents>());
        // One messenger repository and one state holder for the whole run; before any connection
        // the state holder knows no user.
        QCOMPARE(sl().get<IMessengerRepository>(), sl().get<IMessengerRepository>());
        QCOMPARE(sl().get<MessengerBloc>(), sl().get<MessengerBloc>());
        QVERIFY(!sl().ref<MessengerBloc>().state().currentUserId);
        // Account access: one repository, a new state holder per lookup.
        QCOMPARE(sl().get<IAuthRepository>(), sl().get<IAuthRepository>());
        QVERIFY(sl().get<AuthBloc>() != sl().get<AuthBloc>());
        QCOMPARE(sl().get<ISessionRepository>(), sl().get<ISessionRepository>());
        // The wallet: one data source and one repository over it, for the whole run.
        QCOMPARE(sl().get<BillingRemoteDataSource>(), sl().get<BillingRemoteDataSource>());
        QCOMPARE(sl().get<BillingRepository>(), sl().get<BillingRepository>());
        // Its events for the whole run, a bridge per voice connection, a balance per screen, and the
        // shared balance, made only when the signed-in frame first asks for it.
        QCOMPARE(sl().get<BillingEventBus>(), sl().get<BillingEventBus>());
        QCOMPARE(sl().get<BillingSocketListener>(), sl().get<BillingSocketListener>());
        QVERIFY(sl().get<VoiceBillingBridge>() != sl().get<VoiceBillingBridge>());
        QVERIFY(sl().get<BalanceBloc>() != sl().get<BalanceBloc>());
        QVERIFY(sl().isRegistered<BalanceBloc>(QString::fromLatin1(BalanceBloc::kGlobalBalance)));
        QCOMPARE(sl().existing<BalanceBloc>(QString::fromLatin1(BalanceBloc::kGlobalBalance)), nullptr);
        // The signed-in account's sessions list: one state holder.
        QCOMPARE(sl().get<SessionsBloc>(), sl().get<SessionsBloc>());
        QVERIFY(sl().isRegistered<HiveContactKeyStore>());
        // No key sync on the desktop: whoever asks for it gets the locator's lookup error.
        QVERIFY_THROWS_EXCEPTION(NotRegisteredError, sl().get<DeviceKeySyncService>());
        QVERIFY(!sl().ref<MeshStatusBloc>().state().running);
        QVERIFY_THROWS_EXCEPTION(NotRegisteredError, sl().get<NeverRegisteredService>());
        // The stores come from the composition root, over the context's credential store.
        QVERIFY(sl().isRegistered<BoxStore>());
        QVERIFY(sl().isRegistered<SecureStorage>());
        QVERIFY(sl().isRegistered<AccountOwner>());
        QVERIFY(sl().isRegistered<WallpaperService>());
        QVERIFY(sl().isRegistered<ChatWallpaperPictures>());
        // Contacts: the cache box open, one repository, its replay handler filed with the outbox.
        QVERIFY(sl().isRegistered<ContactsCacheService>());
        QVERIFY(sl().ref<BoxStore>().isBoxOpen("contacts_cache"));
        QCOMPARE(sl().get<IContactsRepository>(), sl().get<IContactsRepository>());
        QVERIFY(sl().ref<OutboxReplayService>().hasHandler("contacts"));
        QVERIFY(app.credentials().entries().contains("hive_aes_key_v2"));
        // Without start-up's desktop set-up the notification service still exists, on its own facility.
        QCOMPARE(sl().get<NotificationService>(), sl().get<NotificationService>());
        QVERIFY(!sl().isRegistered<DesktopServices>());
        sl().reset();
    }

    // The window, tray and notifications start-up made come out of the registry as the very
    // instances the messenger and the call screens use; the registry does not own them.
    void registersTheDesktopServicesStartUpMade()
    {
        freshAppDataDirectory();
        sl().reset();
        TestAppContext app;
        BoxStore boxes;
        auto desktop = std::make_unique<DesktopServices>(nullptr, boxes, Clock::system());
        QVERIFY(run([](engine::AppContext& context, DesktopServices* desktop) -> QCoro::Task<bool> {
                    co_await setupDependencies(context, desktop);
                    co_return true;
                }(app.context(), desktop.get()))
                    .value);
        QCOMPARE(sl().get<DesktopServices>().get(), desktop.get());
        QCOMPARE(sl().get<DesktopNotificationsService>().get(), &desktop->notifications());
        NotificationService& notifications = sl().ref<NotificationService>();
        QList<QString> kinds;
        connect(&notifications, &NotificationService::callEvent, this,
                [&](const std::optional<CallKitEvent>& event) { kinds << (event ? event->kind : QString()); });
        notifications.addCallEvent(CallKitEvent{"actionCallEnded", {}});
        QCOMPARE(kinds, QList<QString>{"actionCallEnded"});
        sl().reset();
        // Still the caller's after the registry let go.
        QVERIFY(!desktop->notifications().isInitialized());
    }
};

QTEST_GUILESS_MAIN(CompositionRootTest)
#include "composition_root_test.moc"
