/*
 * Ties each route to its screen and gives every screen the services it works with. registerScreens
 * stores page factories on the router, and a factory builds its page only when the router calls
 * it. Services come from three places: the locator for what the whole app shares, the shell's
 * scope for the messenger's state holders, and the root view for the account, profile and sessions
 * holders. The scope's providers must be set before makeSignedInShell runs, since it asks the
 * scope for them. Callbacks capture the router or the locator without owning either, so the
 * locator has to outlive every screen built here.
 */
#include "app/startup/register_screens.h"

#include <QDesktopServices>
#include <QPointer>

#include <stdexcept>

#include "app/core/api/dio_client.h"
#include "app/core/api/token_provider.h"
#include "app/core/desktop/services/desktop_services.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/platform/desktop_av_permission.h"
#include "app/core/platform/fcm_messaging.h"
#include "app/core/router/app_router.h"
#include "app/core/router/post_login_redirect.h"
#include "app/core/router/route_paths.h"
#include "app/core/router/shell_scope.h"
#include "app/core/services/wallpaper_service.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/chat_wallpaper_pictures.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/assistant/presentation/analyst_bloc.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/data/auth_repository_impl.h"
#include "app/features/auth/presentation/auth_routes.h"
#include "app/features/auth/presentation/bloc/auth_bloc.h"
#include "app/features/auth/presentation/splash/account_access_routes.h"
#include "app/features/billing/presentation/widgets/balance_chip.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/call_invite_bloc.h"
#include "app/features/calls/presentation/call_route_page.h"
#include "app/features/calls/presentation/widgets/rainbow_color.h"
#include "app/features/contacts/domain/i_contacts_repository.h"
#include "app/features/contacts/presentation/contact_requests_bloc.h"
#include "app/features/contacts/presentation/screens/contacts_screen.h"
#include "app/features/groups/presentation/groups_bloc.h"
#include "app/features/kyc/presentation/kyc_web_view_screen.h"
#include "app/features/mesh/presentation/mesh_status_bloc.h"
#include "app/features/messenger/data/message_draft_service.h"
#include "app/features/messenger/data/messenger_prefs_store.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/i_messenger_repository.h"
#include "app/features/messenger/presentation/chat_room_parts/chat_room_parts.h"
#include "app/features/messenger/presentation/messenger_bloc.h"
#include "app/features/messenger/presentation/screens/chat_room_screen.h"
#include "app/features/messenger/presentation/screens/contact_request_rules.h"
#include "app/features/messenger/presentation/screens/contact_requests_screen.h"
#include "app/features/messenger/presentation/screens/conversations/conversations_screen.h"
#include "app/features/messenger/presentation/screens/user_search_screen.h"
#include "app/features/messenger/presentation/shell/shell_messenger_link.h"
#include "app/features/oauth/presentation/oauth_authorize_screen.h"
#include "app/features/profile/data/profile_remote_data_source.h"
#include "app/features/profile/presentation/bloc/profile_bloc.h"
#include "app/features/sessions/presentation/sessions_bloc.h"
#include "app/features/sessions/presentation/sessions_routes.h"
#include "app/l10n/app_localizations.h"
#include "app/startup/zorva_id_app.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"
#include "zorva/build_config.h"

namespace zorva {

namespace {

// Signed-in screens take the messenger's state holder from the shell they are built in; the router
// builds the shell before its pages.
MessengerBloc& shellMessenger(AppRouter& router)
{
    ShellScope* scope = router.shellScope();
    // A null scope is a broken build order, so it throws here instead of being dereferenced below.
    // The page builders in this file that go on to use router.shellScope() unchecked call this
    // function first and rely on that.
    if (!scope)
        throw std::logic_error("a signed-in screen was built outside the shell");
    return scope->ref<MessengerBloc>();
}

// The account screens share the root view's state holders.
AuthScreenServices authScreenServices(AppRouter& router, ServiceLocator& locator)
{
    AuthScreenServices services;
    // Every member is a callback, so the root view and its state holders are looked up when a
    // screen asks and not while routes are being registered. The reference handed out does not
    // keep the holder alive; the root view does.
    services.authBloc = [&router]() -> AuthBloc& { return *ZorvaIdApp::of(router.view())->stateHolder<AuthBloc>(); };
    // A pointer where authBloc is a reference: an empty holder reaches the caller as null.
    services.profileBloc = [&router]() -> ProfileBloc* {
        return ZorvaIdApp::of(router.view())->stateHolder<ProfileBloc>().get();
    };
    // This callback returns nothing, so the navigation is started detached, under the [router]
    // label. The callback of the same name in accountAccessServices returns the result of
    // postLoginNavigate to its caller instead.
    services.postLoginNavigate = [&locator](QWidget* screen) {
        startDetached(postLoginNavigate(screen, locator), QStringLiteral("[router]"));
    };
    return services;
}

// The splash, the PIN lock, the onboarding and device approval take their services from the locator.
AccountAccessServices accountAccessServices(ServiceLocator& locator)
{
    AccountAccessServices services;
    // These lookups run as soon as registerScreens calls this function, so secure storage,
    // biometrics, messaging and the auth data source must be in the locator before the screens are
    // registered.
    services.secure = locator.get<SecureStorageService>();
    services.clock = &Clock::system();
    services.biometric = locator.get<BiometricAuthPlatform>();
    services.notifications = locator.get<FcmMessagingPlatform>();
    services.requestMicrophone = [] { return DesktopAvPermission::requestMicrophone(); };
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    services.postLoginNavigate = [&locator](QWidget* screen) { return postLoginNavigate(screen, locator); };
    services.remote = locator.get<AuthRemoteDataSource>();
    // Unlike the services above, the repository is looked up on each call, here and in
    // wipeSession, so it is not needed at registration. The tokens come by value and are moved on,
    // so the callback's own copy is spent after the call.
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
    // Asked anew on each call, so the contacts list sees the number of call lines held at that
    // moment and not the number when it was built.
    services.heldCallLines = [&locator] { return locator.ref<CallStateService>().lineCount(); };
    services.tile.accentFor = [](const QString& text) { return rainbowColorFor(text); };
    services.tile.now = [] { return Clock::system().now(); };
    services.images = &locator.ref<ImageCache>();
    // A QPointer turns null once the router is destroyed, so a callback that fires late does
    // nothing. The other screens' navigation callbacks use the same guard.
    QPointer<AppRouter> r(&router);
    // The pushed page's result is dropped; the list learns only that the page has closed. onClosed
    // is called without a check, so the caller must pass a callable one. If the router is gone,
    // nothing is pushed and onClosed does not run.
    services.push = [r](QString location, std::function<void()> onClosed) {
        if (r)
            r->push(location, {}, [onClosed](const QVariant&) { onClosed(); });
    };
    return new ContactsScreen(std::move(services));
}

// The people screens of the messenger draw its state holder and open other routes over or instead of
// themselves.
QWidget* contactRequestsScreen(const RouteState& state, AppRouter& router)
{
    ContactRequestsScreen::Services services;
    services.clock = &Clock::system();
    QPointer<AppRouter> guard(&router);
    services.push = [guard](QString location) {
        if (guard)
            guard->push(location);
    };
    // With no page to go back to, this does nothing, so a screen that is the first on the stack
    // stays where it is.
    services.back = [guard] {
        if (guard && guard->canPop())
            guard->pop();
    };
    // A location without a tab value passes an empty string, which leaves the choice of the
    // opening tab to initialTab in that case too.
    const int tab = contact_request_rules::initialTab(state.queryValue(QStringLiteral("tab")).value_or(QString()));
    // Fetched in a statement of its own: the order in which constructor arguments are evaluated is
    // unspecified, so written inline the scope could be dereferenced before shellMessenger had
    // checked it.
    MessengerBloc& messenger = shellMessenger(router);
    return new ContactRequestsScreen(messenger, router.shellScope()->ref<ContactRequestsBloc>(), tab,
                                     std::move(services));
}

// Builds the search with the same holders as the contact requests screen, but its result takes the
// search's place through pushReplacement instead of being pushed on top, so going back does not
// return to a finished search.
QWidget* userSearchScreen(AppRouter& router)
{
    UserSearchScreen::Services services;
    services.clock = &Clock::system();
    QPointer<AppRouter> guard(&router);
    services.replace = [guard](QString location) {
        if (guard)
            guard->pushReplacement(location);
    };
    services.back = [guard] {
        if (guard && guard->canPop())
            guard->pop();
    };
    MessengerBloc& messenger = shellMessenger(router);
    return new UserSearchScreen(messenger, router.shellScope()->ref<ContactRequestsBloc>(), std::move(services));
}

// The messenger home takes the messenger's state holder from the shell, its services from the
// locator and the profile from the root view; its pins and archive store is its own.
ConversationsServices conversationsServices(AppRouter& router, ServiceLocator& locator)
{
    ConversationsServices services;
    // Comes first so that a missing shell throws here, before the scope is used in the next two
    // lines.
    services.bloc = &shellMessenger(router);
    // A raw pointer, like most of the services here: the screen borrows the holder, and the
    // locator keeps it alive through the provider set in registerScreens.
    services.groups = router.shellScope()->get<GroupsBloc>().get();
    services.requests = router.shellScope()->get<ContactRequestsBloc>().get();
    // Read once, while the page is being built, unlike the account screens' profileBloc, which is
    // looked up on every call.
    services.profile = ZorvaIdApp::of(router.view())->stateHolder<ProfileBloc>().get();
    services.dio = locator.get<DioClient>().get();
    // A new store object for each page built, over the same BoxStore and AccountOwner. It is
    // shared-owned, but it is constructed from references to those two, so they must outlive it.
    services.prefs = std::make_shared<MessengerPrefsStore>(locator.ref<BoxStore>(), locator.ref<AccountOwner>());
    services.cache = locator.get<CacheService>().get();
    services.savedIdCache = locator.get<SavedConversationIdCache>().get();
    services.repository = locator.get<IMessengerRepository>().get();
    services.clock = &Clock::system();
    services.images = locator.get<ImageCache>().get();
    services.makeBalanceChip = [] { return new BalanceChip(); };
    QPointer<AppRouter> guard(&router);
    services.push = [guard](const QString& location, const QVariant& extra) {
        if (guard)
            guard->push(location, extra);
    };
    // Goes through the router's go, not the pushReplacement that the user search uses under the
    // same name.
    services.replace = [guard](const QString& location) {
        if (guard)
            guard->go(location);
    };
    return services;
}

// The sessions screen shares the root view's sessions state holder.
SessionsScreenServices sessionsScreenServices(AppRouter& router, ServiceLocator& locator)
{
    SessionsScreenServices services;
    // Returns the handle itself and not a raw pointer, and looks it up when the screen asks. The
    // data sources below are resolved at once, when registerScreens calls this function.
    services.sessionsBloc = [&router] { return ZorvaIdApp::of(router.view())->stateHolder<SessionsBloc>(); };
    services.clock = &Clock::system();
    services.auth = locator.get<AuthRemoteDataSource>();
    services.profile = locator.get<ProfileRemoteDataSource>();
    return services;
}

// Builds the room in two steps: the screen with its controller first, then the parts that
// ChatRoomParts installs on that finished screen. Each step takes its own services. plugins may be
// null; opening links then reports failure and the file dialogs are null.
QWidget* buildChatRoom(const RouteState& state, AppRouter& router, ServiceLocator& locator,
                       engine::PluginRegistry* plugins)
{
    // A braced list is evaluated from left to right, so shellMessenger checks the shell before
    // anything else is fetched, and the scope lookups further down can rely on it.
    ChatRoomController::Services room{shellMessenger(router), locator.ref<MessengerRemoteDataSource>(),
                                      locator.ref<DioClient>(), Clock::system()};
    // The parts below receive this same draft service, so the controller and the parts work on one
    // set of drafts.
    room.drafts = locator.get<MessageDraftService>().get();
    ChatRoomScreen::Services services{std::move(room)};
    services.images = locator.get<ImageCache>().get();
    services.wallpaper = locator.get<WallpaperService>().get();
    services.wallpaperPictures = locator.get<ChatWallpaperPictures>().get();
    services.analyst = router.shellScope()->get<AnalystBloc>().get();
    services.invites = router.shellScope()->get<CallInviteBloc>().get();
    QPointer<AppRouter> guard(&router);
    services.push = [guard](const QString& location) {
        if (guard)
            guard->push(location);
    };
    services.go = [guard](const QString& location) {
        if (guard)
            guard->go(location);
    };
    // The launcher is looked up on each call. Without a registry or a launcher plugin the result
    // is false, and launch is not called.
    services.openUrl = [plugins](const QUrl& url) {
        auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
        return launcher && launcher->launch(url);
    };
    auto* screen = new ChatRoomScreen(ChatRoomArgs::fromRoute(state), std::move(services));
    ChatRoomParts::Services parts{locator.ref<DioClient>()};
    parts.drafts = locator.get<MessageDraftService>().get();
    parts.secure = locator.get<SecureStorageService>().get();
    // Comes straight from the locator because registerScreens does not provide this holder to the
    // shell's scope.
    parts.mesh = locator.get<MeshStatusBloc>().get();
    parts.groups = router.shellScope()->get<GroupsBloc>().get();
    parts.calls = locator.get<CallStateService>().get();
    parts.downloader = locator.get<PlainDownloader>().get();
    parts.images = locator.get<ImageCache>().get();
    parts.fileDialogs = plugins ? plugins->get<engine::FileDialogsPlugin>() : nullptr;
    // Built again from guard because the screen's services, with their own push, were moved into
    // the screen above.
    parts.push = [guard](const QString& location) {
        if (guard)
            guard->push(location);
    };
    parts.back = [guard] {
        if (guard && guard->canPop())
            guard->pop();
    };
    ChatRoomParts::install(*screen, std::move(parts));
    return screen;
}

}  // namespace

// makeShell runs first, then the holders are asked for by type and their results dropped, since
// only their creation matters here. The link comes last and finds the scope's holders already
// running.
QWidget* makeSignedInShell(AppRouter& router, QWidget* content, ServiceLocator& locator)
{
    QWidget* shell = DesktopServices::makeShell(router, content);
    // The analyst's holder follows its stream from the signed-in frame on, not from the first
    // chat room: a seam that arrives before any room is open is still there when one opens.
    router.shellScope()->get<AnalystBloc>();
    // Likewise the groups' holder: a group call started before a room opens shows its banner there.
    router.shellScope()->get<GroupsBloc>();
    // And the contact requests' holder, which reads them when the messenger connects.
    router.shellScope()->get<ContactRequestsBloc>();
    QPointer<AppRouter> guard(&router);
    // The pointer is not kept, and nothing here deletes the link; the shell passed as its first
    // argument is what ties it to the frame.
    new ShellMessengerLink(shell,
                           {shellMessenger(router), router.shellScope()->ref<CallInviteBloc>(),
                            locator.ref<MessengerRemoteDataSource>(), locator.ref<SecureStorageService>(),
                            locator.ref<TokenProvider>(),
                            [guard](const QString& location) {
                                if (guard)
                                    guard->push(location);
                            },
                            Clock::system()});
    return shell;
}

void registerScreens(AppRouter& router, ServiceLocator& locator, engine::PluginRegistry* plugins)
{
    // Every shell hands the messenger's state holders, owned by the locator, to its frame and its
    // screens.
    router.setShellProviders([&locator](ShellScope& scope) {
        // These five are exactly the types this file asks the scope for. A screen that needs
        // another one from shellScope() needs a line here as well.
        scope.provide<MessengerBloc>([&locator] { return locator.get<MessengerBloc>(); });
        scope.provide<AnalystBloc>([&locator] { return locator.get<AnalystBloc>(); });
        scope.provide<CallInviteBloc>([&locator] { return locator.get<CallInviteBloc>(); });
        scope.provide<GroupsBloc>([&locator] { return locator.get<GroupsBloc>(); });
        scope.provide<ContactRequestsBloc>([&locator] { return locator.get<ContactRequestsBloc>(); });
    });
    // One line per feature.
    router.setPageFactory(QString::fromLatin1(routes::kKycWebView), [](const RouteState& state, AppRouter&) {
        // The page address travels in the route's extra value, not in the location; a route opened
        // without one yields an empty string.
        return new KycWebViewScreen(state.extra.toString());
    });
    // The router is captured by reference in these services, while the page factories below use
    // the router handed to them when a page is built.
    registerAuthScreens(router, authScreenServices(router, locator));
    router.setPageFactory(QString::fromLatin1(routes::kContacts),
                          [&locator](const RouteState&, AppRouter& r) { return contactsScreen(r, locator); });
    router.setPageFactory(QString::fromLatin1(routes::kContactRequests),
                          [](const RouteState& state, AppRouter& r) { return contactRequestsScreen(state, r); });
    router.setPageFactory(QString::fromLatin1(routes::kUserSearch),
                          [](const RouteState&, AppRouter& r) { return userSearchScreen(r); });
    router.setPageFactory(QString::fromLatin1(routes::kChatRoom),
                          [&locator, plugins](const RouteState& state, AppRouter& r) {
                              // plugins is captured as a plain pointer, null included, so a
                              // registry that is passed in must live as long as the router can
                              // still build rooms.
                              return buildChatRoom(state, r, locator, plugins);
                          });
    router.setPageFactory(QString::fromLatin1(routes::kVoice), [](const RouteState& state, AppRouter&) {
        // The call's parameters are read from the location alone, so the address is enough to open
        // the page and no extra value is needed.
        return new CallRoutePage(CallRouteParams::fromLocation(state.location));
    });
    // Looks up its services in the locator now, during registration, so those must already be
    // there.
    registerAccountAccessScreens(router, accountAccessServices(locator));
    registerSessionsScreens(router, sessionsScreenServices(router, locator));
    router.setPageFactory(QString::fromLatin1(routes::kMessenger), [&locator](const RouteState&, AppRouter& r) {
        return new ConversationsScreen(conversationsServices(r, locator));
    });
    // The consent screen gets a new state holder for this route only.
    router.setPageFactory(
        QString::fromLatin1(routes::kOAuthAuthorize), [&locator, plugins](const RouteState& state, AppRouter& r) {
            OAuthAuthorizeScreen::Navigation navigation;
            navigation.openUrl = [plugins](const QUrl& url) {
                auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
                return launcher && launcher->launch(url);
            };
            QPointer<AppRouter> router(&r);
            // Kept apart from pop, which checks only that the router still exists: whether there
            // is a page to return to is answered here. A destroyed router counts as nothing to
            // pop.
            navigation.canPop = [router] { return router && router->canPop(); };
            navigation.pop = [router] {
                if (router)
                    router->pop();
            };
            // The base address is passed with its length, so its data need not end in a zero byte.
            return new OAuthAuthorizeScreen(
                OAuthAuthorizeParams::fromUri(state.location.text()), locator.get<OAuthAuthorizeBloc>(),
                std::move(navigation), QString::fromUtf8(build::kIdWebBaseUrl.data(), build::kIdWebBaseUrl.size()));
        });
}

}  // namespace zorva
