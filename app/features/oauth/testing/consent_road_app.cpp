/*
 * Builds a working app around one REST base URL and one in-memory store, so that a test can drive
 * it with links. The constructor creates the services and registers them in a private locator.
 * start() then puts the routing session, router, link handler and window on top of that locator,
 * and handleLink() feeds later links to the same handler. Until start() has run, the router,
 * handler and window pointers are null, so router(), window() and handleLink() must wait for it.
 * One fake clock is passed to the client, several repositories, the link handler and the root
 * view.
 */
#include "app/features/oauth/testing/consent_road_app.h"

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/desktop/services/desktop_services.h"
#include "app/core/di/secure_auth_token_store.h"
#include "app/core/di/service_locator.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/platform/fcm_messaging.h"
#include "app/core/router/app_router.h"
#include "app/core/router/deep_link_handler.h"
#include "app/core/router/locator_redirect_session.h"
#include "app/core/router/mail_account_probe.h"
#include "app/core/storage/secure/secure_storage_oauth_pending.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/testing/fake_api.h"
#include "app/core/theme/clock_scope.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/data/auth_repository_impl.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/mail/data/mail_repository_impl.h"
#include "app/features/oauth/data/oauth_pending_request.h"
#include "app/features/oauth/data/oauth_repository_impl.h"
#include "app/features/oauth/presentation/oauth_authorize_bloc.h"
#include "app/features/profile/data/profile_remote_data_source.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "app/features/sessions/data/sessions_repository_impl.h"
#include "app/features/sessions/data/trusted_devices_remote_data_source.h"
#include "app/features/sessions/presentation/sessions_bloc.h"
#include "app/startup/composition_root.h"
#include "app/startup/zorva_id_app.h"
#include "engine/plugin_registry.h"

#include <QCoroTask>
#include <QVBoxLayout>

namespace zorva::testing {

using namespace std::chrono_literals;

ConsentRoadApp::ConsentRoadApp(const QString& baseUrl) : store_(std::make_unique<InMemorySecureStorage>())
{
    // Comes before the client because *endpoints_ is passed on twice below, to the refresh client
    // and to the main one.
    endpoints_ = std::make_unique<EndpointService>(EndpointService::Settings{baseUrl, {}, {baseUrl}},
                                                   EndpointCacheOpener{}, clock_);
    secure_ = std::make_shared<SecureStorageService>(*store_);
    // The interceptor gets a client of its own for refreshing tokens, and reads tokens through the
    // same secure_ that secure() exposes to a test.
    std::shared_ptr<DioClient> dio = DioClient::create(
        std::make_unique<AuthInterceptor>(DioClient::createRefreshClient(*endpoints_, 2s, 5s),
                                          std::make_shared<SecureAuthTokenStore>(*secure_)),
        std::make_shared<FixedDeviceId>("device-1"), *endpoints_, clock_, DioClient::Options{2s, 5s, 500ms});

    locator_ = std::make_unique<ServiceLocator>();
    ServiceLocator& l = *locator_;
    l.registerSingleton<SecureStorageService>(secure_);
    l.registerSingleton<DioClient>(dio);
    // One object goes in under two types, so a lookup by either type reaches the same pending
    // request.
    auto pending = std::make_shared<OAuthPendingRequest>(std::make_shared<SecureStorageOAuthPending>(*store_), clock_);
    l.registerSingleton<OAuthPendingRequest>(pending);
    l.registerSingleton<PendingConsentStore>(pending);
    l.registerSingleton<BiometricAuthPlatform>(std::make_shared<BiometricAuthDesktop>());
    l.registerSingleton<FcmMessagingPlatform>(std::make_shared<FcmMessagingDesktop>());
    auto remote = std::make_shared<AuthRemoteDataSource>(*dio);
    l.registerSingleton<AuthRemoteDataSource>(remote);
    auto account = std::make_shared<AuthRepositoryImpl>(remote, secure_, clock_);
    l.registerSingleton<AuthRepositoryImpl>(account);
    l.registerSingleton<IAuthRepository>(account);
    // Each call of this factory makes a new bloc, but all of them share the captured account
    // repository.
    l.registerFactory<AuthBloc>([account] { return std::make_shared<AuthBloc>(account); });
    l.registerFactory<ProfileBloc>([] { return std::make_shared<ProfileBloc>(); });
    l.registerSingleton<ProfileRemoteDataSource>(std::make_shared<ProfileRemoteDataSource>(dio));
    auto sessions = std::make_shared<SessionsRepositoryImpl>(std::make_shared<SessionsRemoteDataSource>(dio));
    l.registerFactory<SessionsBloc>([sessions] { return std::make_shared<SessionsBloc>(sessions); });
    l.registerSingleton<TrustedDevicesRemoteDataSource>(std::make_shared<TrustedDevicesRemoteDataSource>(dio));
    // The post-login probe may land on the mail set-up, whose screen reads the same repository.
    auto mail = std::make_shared<MailRepositoryImpl>(std::make_shared<MailRemoteDataSource>(dio, clock_));
    l.registerSingleton<IMailRepository>(mail);
    l.registerSingleton<MailAccountProbe>(mail);
    // The repository is not registered itself; the factory's captured pointer keeps it alive.
    auto oauth = std::make_shared<OAuthRepositoryImpl>(std::make_shared<OAuthRemoteDatasource>(dio),
                                                       std::make_shared<OAuthApprovedDestinations>(*store_));
    l.registerFactory<OAuthAuthorizeBloc>([oauth] { return std::make_shared<OAuthAuthorizeBloc>(oauth); });

    plugins_ = std::make_unique<engine::PluginRegistry>();
    auto launcher = std::make_unique<RecordingUrlLauncher>();
    // The raw pointer is taken before the move, which leaves the local unique_ptr empty. launcher_
    // does not own the plugin.
    launcher_ = launcher.get();
    plugins_->registrarForPlugin(QString::fromLatin1(engine::UrlLauncherPlugin::kRegistrarName))
        ->addPlugin(std::move(launcher));
}

ConsentRoadApp::~ConsentRoadApp()
{
    // The window goes first because its root view was built on *router_ and *locator_. The locator
    // is the last of the four for the same reason.
    window_.reset();
    router_.reset();
    links_.reset();
    locator_.reset();
}

void ConsentRoadApp::start(const QString& initialLink)
{
    session_ = std::make_unique<LocatorRedirectSession>(*locator_);
    router_ = std::make_unique<AppRouter>(*session_);
    // Read once, so setting the flag after start() has no effect on this router.
    if (desktopShell_)
        router_->setShellFactory(&DesktopServices::makeShell);
    links_ = std::make_unique<DeepLinkHandler>(clock_, QStringList{QString::fromLatin1(kConsentHost)},
                                               QStringList{QString::fromLatin1(kConsentHost)});
    // Blocks until the handler has been given the router, which must be done before a link is
    // handed over.
    QCoro::waitFor(links_->init(nullptr, *router_));
    if (!initialLink.isEmpty())
        links_->handle(initialLink);
    registerScreens(*router_, *locator_, plugins_.get());
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the window's layout makes the window its owner, so
    // window_.reset() deletes it too.
    auto* root = new ZorvaIdApp(*router_, *locator_, QStringLiteral("en"), ThemeMode::Light);
    clock_scope::attach(root, clock_);
    layout->addWidget(root);
    window_->resize(900, 640);
    window_->show();
    router_->start();
    // Waits for the router to settle, so a test can inspect the screen as soon as start() returns.
    QCoro::waitFor(router_->settle());
}

void ConsentRoadApp::handleLink(const QString& link) { links_->handle(link); }

}  // namespace zorva::testing
