/*
 * Wires the account feature into the program in three steps. registerServices records factories
 * for the repository and the state holder; registerAccountServices adds device approval and, when
 * there is a router, makes its prompter at once; registerRoutes hands the screens bundles of
 * callbacks built by the helpers at the top. Many of those callbacks hold the locator and look a
 * service up when called, so screens and services needn't be made in a fixed order. A few services
 * are fetched while the routes are registered and must be available by then.
 */
#include "app/features/auth/auth_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/api/token_provider.h"
#include "app/core/di/account_steps.h"
#include "app/core/di/service_locator.h"
#include "app/core/notifications/desktop/desktop_notifications_service.h"
#include "app/core/notifications/local_notification_facility.h"
#include "app/core/notifications/notification_keys.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/platform/desktop_av_permission.h"
#include "app/core/platform/fcm_messaging.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/router/app_router.h"
#include "app/core/router/post_login_redirect.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/secure/secure_storage.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/data/auth_repository_impl.h"
#include "app/features/auth/data/device_approval_events.h"
#include "app/features/auth/presentation/auth_routes.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/device_approval/device_approval_prompter.h"
#include "app/features/auth/presentation/session_ended_redirect.h"
#include "app/features/auth/presentation/splash/account_access_routes.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/l10n/app_localizations.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"

#include <QDesktopServices>
#include <QPointer>

#include <memory>

namespace zorva {

namespace {

// The hooks are taken from steps as they are when a bloc is made; a step set later doesn't reach
// that bloc.
AuthBloc::Hooks authBlocHooks(const AccountSteps& steps)
{
    AuthBloc::Hooks hooks;
    hooks.startMesh = steps.startMesh;
    hooks.disconnectMessenger = steps.disconnectMessenger;
    hooks.teardownMesh = steps.teardownMesh;
    return hooks;
}

// The account screens share the root view's state holders.
AuthScreenServices authScreenServices(AppRouter& router, const RouteContext& context)
{
    AuthScreenServices services;
    // The bloc is looked up from the root view at each call, so this function makes none itself.
    // The callback keeps the router by reference, so the router must outlive it.
    services.authBloc = [&router, context]() -> AuthBloc& { return *context.rootHolder<AuthBloc>(router.view()); };
    services.profileBloc = [&router, context]() -> ProfileBloc* {
        return context.rootHolder<ProfileBloc>(router.view()).get();
    };
    ServiceLocator* locator = &context.locator;
    services.postLoginNavigate = [locator](QWidget* screen) {
        startDetached(postLoginNavigate(screen, *locator), QStringLiteral("[router]"));
    };
    // One flag shared by the two callbacks below and by any copy of services: signInNotKeptDue is
    // true while the storage keeps no secrets, and turns false for good once signInNotKeptTold has
    // run.
    auto told = std::make_shared<bool>(false);
    services.signInNotKeptDue = [locator, told] {
        return !*told && locator->isRegistered<SecureStorage>() && !locator->ref<SecureStorage>().keepsSecrets();
    };
    services.signInNotKeptTold = [told] { *told = true; };
    return services;
}

// The splash, the PIN lock, the onboarding and device approval take their services from the locator.
AccountAccessServices accountAccessServices(ServiceLocator& locator, Clock& clock, engine::PluginRegistry* plugins)
{
    AccountAccessServices services;
    // Fetched now, while the routes are registered, so this service must be registered by then.
    services.secure = locator.get<SecureStorageService>();
    services.clock = &clock;
    services.biometric = locator.get<BiometricAuthPlatform>();
    services.notifications = locator.get<FcmMessagingPlatform>();
    // The desktop grants the microphone without asking; it is only "allowed" when there is one.
    auto* recorder = plugins ? plugins->get<engine::AudioRecorderPlugin>() : nullptr;
    services.requestMicrophone = [recorder]() -> QCoro::Task<bool> {
        const bool granted = co_await DesktopAvPermission::requestMicrophone();
        // True needs both the permission and a device: without the plugin registry, the recorder
        // or an input device the answer is false even when permission is granted.
        const bool usable = granted && recorder && recorder->hasInputDevice();
        co_return usable;
    };
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    services.postLoginNavigate = [&locator](QWidget* screen) { return postLoginNavigate(screen, locator); };
    services.remote = locator.get<AuthRemoteDataSource>();
    // The repository is looked up at the call and not here: it takes the sign-out steps when it is
    // first made, and other modules may still be adding theirs.
    services.acceptTokens = [&locator](AuthTokens tokens) {
        return locator.get<AuthRepositoryImpl>()->acceptTokens(std::move(tokens));
    };
    services.wipeSession = [&locator] { return locator.get<AuthRepositoryImpl>()->wipeSession(); };
    services.wipeAccount = [&locator] { return locator.get<AuthRepositoryImpl>()->wipeAccount(); };
    return services;
}

// The approver's screen and notification, through the router and the desktop notifications when
// start-up made them.
DeviceApprovalPrompter::Dependencies prompterDependencies(ServiceLocator& locator, AppRouter* router)
{
    DeviceApprovalPrompter::Dependencies deps;
    deps.signedInAccount = [&locator] { return locator.ref<AccountOwner>().signedInAccount(); };
    // The router may be destroyed before the prompter, or be null from the start; the guard then
    // reads as null, open does nothing and texts gives null.
    QPointer<AppRouter> guard(router);
    deps.open = [guard](const QString& location) {
        // A locked app shows its lock first; the notification still leads here once it is open.
        if (guard && guard->isUnlocked())
            guard->push(location, QVariantMap{{QStringLiteral("detailsFromServer"), true}});
    };
    deps.texts = [guard]() -> const AppLocalizations* { return guard ? AppLocalizations::of(guard->view()) : nullptr; };
    // The strings are taken by value so that they last while the coroutine is suspended. Without
    // the desktop service the call ends with nothing shown.
    deps.notify = [&locator](QString title, QString body, QString payload) -> QCoro::Task<> {
        if (locator.isRegistered<DesktopNotificationsService>())
            co_await locator.ref<DesktopNotificationsService>().showMessage(title, body, payload);
    };
    // The id to cancel is worked out from the payload, so pass the one the notification was shown
    // with.
    deps.withdraw = [&locator](QString payload) -> QCoro::Task<> {
        if (locator.isRegistered<DesktopNotificationsService>())
            co_await locator.ref<DesktopNotificationsService>().facility().cancel(desktopNotificationId(payload));
    };
    return deps;
}

}  // namespace

// Nothing is built here; the factories run at a lookup, so the client and storage they use need to
// be registered only by then.
QCoro::Task<> AuthModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    locator.registerLazySingleton<AuthRemoteDataSource>(
        [&locator] { return std::make_shared<AuthRemoteDataSource>(locator.ref<DioClient>()); });
    // The sign-out steps are the ones every module added before the first lookup.
    locator.registerLazySingleton<AuthRepositoryImpl>([&locator, &clock] {
        return std::make_shared<AuthRepositoryImpl>(locator.get<AuthRemoteDataSource>(),
                                                    locator.get<SecureStorageService>(), clock,
                                                    locator.ref<AccountSteps>().cleanup);
    });
    // Gives the same object as AuthRepositoryImpl, so callers of the interface and of the concrete
    // type work on one repository.
    locator.registerLazySingleton<IAuthRepository>([&locator] { return locator.get<AuthRepositoryImpl>(); });

    // The account state holder, a new one per lookup; the root view keeps the first.
    locator.registerFactory<AuthBloc>([&locator] {
        return std::make_shared<AuthBloc>(locator.get<IAuthRepository>(), authBlocHooks(locator.ref<AccountSteps>()));
    });
    co_return;
}

void AuthModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<DeviceApprovalEvents>(
        [&locator] { return std::make_shared<DeviceApprovalEvents>(locator.ref<RealtimeSession>()); });
    AppRouter* router = context.router;
    locator.registerLazySingleton<DeviceApprovalPrompter>([&locator, router] {
        return std::make_shared<DeviceApprovalPrompter>(locator.ref<DeviceApprovalEvents>(),
                                                        prompterDependencies(locator, router));
    });
    // Made now, so a request that arrives before any screen asks for it is heard.
    if (router)
        locator.get<DeviceApprovalPrompter>();
}

void AuthModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    AuthScreenServices services = authScreenServices(router, context);
    if (context.locator.isRegistered<TokenProvider>()) {
        // The guard doesn't own the object, and the callback answers false once it is gone.
        // Without a TokenProvider sessionEndedDue is left unset.
        QPointer<SessionEndedRedirect> ended = new SessionEndedRedirect(context.locator.ref<TokenProvider>(), router);
        services.sessionEndedDue = [ended] { return ended && ended->takeNotice(); };
    }
    // services is moved away here, so its callbacks must be complete by this line.
    registerAuthScreens(router, std::move(services));
    registerAccountAccessScreens(router, accountAccessServices(context.locator, context.clock, context.plugins));
}

ZORVA_FEATURE_MODULE(AuthModule)

}  // namespace zorva
