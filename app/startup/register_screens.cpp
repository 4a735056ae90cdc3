#include "app/startup/register_screens.h"

#include <QDesktopServices>

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/image_cache.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/platform/desktop_av_permission.h"
#include "app/core/platform/fcm_messaging.h"
#include "app/core/router/app_router.h"
#include "app/core/router/post_login_redirect.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/data/auth_repository_impl.h"
#include "app/features/auth/presentation/auth_routes.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/splash/account_access_routes.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/call_route_page.h"
#include "app/features/calls/presentation/widgets/rainbow_color.h"
#include "app/features/contacts/domain/i_contacts_repository.h"
#include "app/features/contacts/presentation/screens/contacts_screen.h"
#include "app/features/kyc/presentation/kyc_web_view_screen.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/oauth/presentation/oauth_authorize_screen.h"
#include "app/features/profile/presentation/bloc/profile_bloc.h"
#include "app/startup/zorva_id_app.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"
#include "zorva/build_config.h"

namespace zorva {

namespace {

// The account screens share the root view's state holders.
AuthScreenServices authScreenServices(AppRouter& router, ServiceLocator& locator)
{
    AuthScreenServices services;
    services.authBloc = [&router]() -> AuthBloc& { return *ZorvaIdApp::of(router.view())->stateHolder<AuthBloc>(); };
    services.profileBloc = [&router]() -> ProfileBloc* {
        return ZorvaIdApp::of(router.view())->stateHolder<ProfileBloc>().get();
    };
    services.postLoginNavigate = [&locator](QWidget* screen) {
        startDetached(postLoginNavigate(screen, locator), QStringLiteral("[router]"));
    };
    return services;
}

// The splash, the PIN lock, the onboarding and device approval take their services from the locator.
AccountAccessServices accountAccessServices(ServiceLocator& locator)
{
    AccountAccessServices services;
    services.secure = locator.get<SecureStorageService>();
    services.clock = &Clock::system();
    services.biometric = locator.get<BiometricAuthPlatform>();
    services.notifications = locator.get<FcmMessagingPlatform>();
    services.requestMicrophone = [] { return DesktopAvPermission::requestMicrophone(); };
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    services.postLoginNavigate = [&locator](QWidget* screen) { return postLoginNavigate(screen, locator); };
    services.remote = locator.get<AuthRemoteDataSource>();
    services.acceptTokens = [&locator](AuthTokens tokens) {
        return locator.get<AuthRepositoryImpl>()->acceptTokens(std::move(tokens));
    };
    services.wipeSession = [&locator] { return locator.get<AuthRepositoryImpl>()->clearLocalSession(); };
    return services;
}

// The contacts list gets the store, the call room request and the messenger's invitation.
QWidget* contactsScreen(AppRouter& router, ServiceLocator& locator)
{
    ContactsScreen::Services services;
    services.repository = &locator.ref<IContactsRepository>();
    services.clock = &Clock::system();
    services.createRoom = ContactsScreen::roomCreator(locator.ref<DioClient>());
    services.sendCallInvite = [&locator](QString conversationId, QString room) {
        locator.ref<MessengerRemoteDataSource>().sendCallInvite(conversationId, room);
    };
    services.heldCallLines = [&locator] { return locator.ref<CallStateService>().lineCount(); };
    services.tile.accentFor = [](const QString& text) { return rainbowColorFor(text); };
    services.tile.now = [] { return Clock::system().now(); };
    services.images = &locator.ref<ImageCache>();
    QPointer<AppRouter> r(&router);
    services.push = [r](QString location, std::function<void()> onClosed) {
        if (r)
            r->push(location, {}, [onClosed](const QVariant&) { onClosed(); });
    };
    return new ContactsScreen(std::move(services));
}

}  // namespace

void registerScreens(AppRouter& router, ServiceLocator& locator, engine::PluginRegistry* plugins)
{
    // One line per feature.
    router.setPageFactory(QString::fromLatin1(routes::kKycWebView), [](const RouteState& state, AppRouter&) {
        return new KycWebViewScreen(state.extra.toString());
    });
    registerAuthScreens(router, authScreenServices(router, locator));
    router.setPageFactory(QString::fromLatin1(routes::kContacts),
                          [&locator](const RouteState&, AppRouter& r) { return contactsScreen(r, locator); });
    router.setPageFactory(QString::fromLatin1(routes::kVoice), [](const RouteState& state, AppRouter&) {
        return new CallRoutePage(CallRouteParams::fromLocation(state.location));
    });
    registerAccountAccessScreens(router, accountAccessServices(locator));
    // The consent screen gets a new state holder for this route only.
    router.setPageFactory(
        QString::fromLatin1(routes::kOAuthAuthorize), [&locator, plugins](const RouteState& state, AppRouter& r) {
            OAuthAuthorizeScreen::Navigation navigation;
            navigation.openUrl = [plugins](const QUrl& url) {
                auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
                return launcher && launcher->launch(url);
            };
            QPointer<AppRouter> router(&r);
            navigation.canPop = [router] { return router && router->canPop(); };
            navigation.pop = [router] {
                if (router)
                    router->pop();
            };
            return new OAuthAuthorizeScreen(
                OAuthAuthorizeParams::fromUri(state.location.text()), locator.get<OAuthAuthorizeBloc>(),
                std::move(navigation), QString::fromUtf8(build::kIdWebBaseUrl.data(), build::kIdWebBaseUrl.size()));
        });
}

}  // namespace zorva
