/*
 * Builds the messenger's pages from routes and attaches the messenger to the signed-in frame. A
 * route's page factory gathers the services its screen needs from the locator, and the account's
 * state holders mostly from the shell's scope, then hands them to the screen in one struct. Most
 * of these are bare pointers or captured references, so the locator, the clock and the plugin
 * registry must outlive the router's pages. The shared media screen is reached in two ways: as a
 * page made by a caller, or laid over a host widget through the registered opener.
 */
#include "app/features/conversations/conversations_module.h"

#include "app/core/desktop/services/desktop_services.h"
#include "app/core/desktop/shell/desktop_shell.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/image_cache.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/router/shell_scope.h"
#include "app/core/services/share_intent_service.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/saved_conversation_id_cache.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/server_reachability.h"
#include "app/core/widgets/desktop_share.h"
#include "app/features/assistant/domain/analyst_bloc.h"
#include "app/features/billing/billing_module.h"
#include "app/features/billing/presentation/widgets/balance_chip.h"
#include "app/features/calls/calls_module.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/contacts/domain/contact_directory.h"
#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/conversations/presentation/screens/contact_request_rules.h"
#include "app/features/conversations/presentation/screens/contact_requests_screen.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_screen.h"
#include "app/features/conversations/presentation/screens/peer/share_target_screen.h"
#include "app/features/conversations/presentation/screens/peer/shared_media_screen.h"
#include "app/features/conversations/presentation/screens/peer/user_profile_screen.h"
#include "app/features/conversations/presentation/screens/user_search_screen.h"
#include "app/features/conversations/presentation/shell/shell_messenger_link.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/groups_module.h"
#include "app/features/messenger/data/messenger_prefs_store.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/data/peer_profile_api.h"
#include "app/features/messenger/domain/i_messenger_repository.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/messenger_module.h"
#include "app/features/messenger/presentation/shared_media_viewers.h"
#include "app/features/profile/data/profile_remote_data_source.h"
#include "app/features/profile/domain/i_presence_repository.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"

#include <QEvent>
#include <QPointer>

#include "zorva/build_config.h"

namespace zorva {

namespace {

// The people screens of the messenger draw its state holder; they open other routes through the
// navigator above them.
QWidget* contactRequestsScreen(const RouteState& state, AppRouter& router, ServiceLocator& locator, Clock& clock)
{
    ContactRequestsScreen::Services services;
    services.clock = &clock;
    // The screen gets a bare pointer, so the directory lives on only through the locator's own
    // hold on it.
    services.contacts = locator.get<ContactDirectory>().get();
    // A location without a tab parameter passes an empty string, and initialTab picks the tab for
    // that case too.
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
    // Made anew for each messenger home and shared through the services struct, unlike the
    // services around it, which come from the locator or the shell.
    services.prefs = std::make_shared<MessengerPrefsStore>(locator.ref<BoxStore>(), locator.ref<AccountOwner>());
    services.cache = locator.get<CacheService>().get();
    services.savedIdCache = locator.get<SavedConversationIdCache>().get();
    services.repository = locator.get<IMessengerRepository>().get();
    services.clock = &context.clock;
    services.images = locator.get<ImageCache>().get();
    // The app bar's balance is the signed-in frame's shared one.
    services.makeBalanceChip = [balance = router.shellScope()->get<BalanceBloc>(QString::fromLatin1(
                                    BalanceBloc::kGlobalBalance))] { return new BalanceChip(balance.get()); };
    // Runs later, when a topics page is asked for, so it holds on to the locator and the clock
    // instead of a finished page. The call inside reaches the free function of the same name, not
    // the member being set here.
    services.makeTopicsPage = [&locator, clock = &context.clock](const QString& id, const QString& title,
                                                                 std::function<void()> back) {
        return makeTopicsPage(locator, *clock, id, title, std::move(back));
    };
    return services;
}

// How the shared media open what they show: documents and pictures through the chat room's viewers.
SharedMediaServices sharedMediaServices(ServiceLocator& locator, engine::PluginRegistry* plugins, Clock& clock)
{
    SharedMediaServices media;
    media.api = &locator.ref<PeerProfileApi>();
    media.images = locator.get<ImageCache>().get();
    media.clock = &clock;
    // Reports false when there are no plugins or no launcher among them, so the caller can tell
    // that nothing was opened.
    media.openUrl = [plugins](const QUrl& url) {
        auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
        return launcher && launcher->launch(url);
    };
    // A null result means that no audio player is to be had; the caller has to expect it.
    media.createPlayer = [plugins](QObject* parent) -> engine::AudioPlayer* {
        auto* players = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
        return players ? players->createPlayer(parent) : nullptr;
    };
    // Without viewers both callbacks stay unset. With them, openDocument is taken over as it
    // stands now, while showImage keeps the viewers alive and looks for their handler on each
    // call. The second argument is dropped because the viewer takes just the address and the
    // anchor.
    if (std::shared_ptr<SharedMediaViewers> viewers = locator.get<SharedMediaViewers>()) {
        media.openDocument = viewers->openDocument;
        media.showImage = [viewers](const QString& url, const QString&, QWidget* anchor) {
            if (viewers->showImage)
                viewers->showImage(url, anchor);
        };
    }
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
    // The user id is taken by value because a coroutine keeps its own copy of such a parameter; a
    // reference could dangle once the task is suspended at co_await.
    services.createConversation = [source](QString userId) -> QCoro::Task<QString> {
        const ConversationEntity conversation = co_await source->createConversation(userId);
        co_return conversation.id;
    };
    // Captures the shared pointer, which keeps the call state alive, and counts the lines at the
    // moment of asking, not when the page is made.
    services.heldCallLines = [calls = locator.get<CallStateService>()] { return calls->lineCount(); };
    IPresenceRepository* presence = locator.get<IPresenceRepository>().get();
    // Waits for the presence answer and reduces it to the last-seen input the profile screen
    // takes. The id is again held by value across the wait.
    services.presence = [presence](QString userId) -> QCoro::Task<LastSeenInput> {
        const PresenceEntity answer = co_await presence->getPresence(userId);
        co_return answer.lastSeenInput();
    };
    // Sharing is optional: where it is not registered the pointer is null, and shareText then does
    // nothing.
    std::shared_ptr<DesktopShare> share = locator.isRegistered<DesktopShare>() ? locator.get<DesktopShare>() : nullptr;
    services.shareText = [share](const QWidget* anchor, const QString& text) {
        if (share)
            share->shareText(anchor, text);
    };
    // The length goes along with the data, so the conversion does not rely on a terminating zero.
    services.publicSiteUrl = QString::fromUtf8(build::kPublicSiteUrl.data(), qsizetype(build::kPublicSiteUrl.size()));
    services.media = sharedMediaServices(locator, plugins, clock);
    return new UserProfileScreen(state.pathParameter(QStringLiteral("userId")), std::move(services));
}

// The share target lies outside the signed-in frame: it reaches the account's messenger through the
// locator, and lists nothing while no one is signed in.
QWidget* shareTargetScreen(const RouteState& state, ServiceLocator& locator, Clock& clock)
{
    ShareTargetScreen::Services services;
    // The messenger is registered for a signed-in account only, so it is asked for first;
    // otherwise the field keeps its default.
    if (locator.isRegistered<MessengerBloc>())
        services.messenger = &locator.ref<MessengerBloc>();
    services.api = &locator.ref<PeerProfileApi>();
    services.shareIntent = locator.get<ShareIntentService>().get();
    services.clock = &clock;
    return new ShareTargetScreen(state.extra.toList(), services);
}

}  // namespace

// Declared ahead because registerRoutes calls it, while its body needs PageCover, which is defined
// further down.
static void installSharedMediaOpener(ServiceLocator& locator, engine::PluginRegistry* plugins, Clock& clock);

void ConversationsModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // Every shell hands the state holders of the signed-in account that its frame and the messenger's
    // screens follow; a shell made after a sign-out and sign-in gets the new account's.
    ServiceLocator* locator = &context.locator;
    // The factories below run long after this call has returned, so they capture these pointers
    // and not the context reference itself.
    engine::PluginRegistry* plugins = context.plugins;
    Clock* clock = &context.clock;
    installSharedMediaOpener(*locator, plugins, *clock);
    // Hands over functions, not finished holders: the locator is asked when a shell's scope needs
    // one. Looking the holders up here would tie every later shell to the account present at
    // registration.
    router.addShellProviders([locator](ShellScope& scope) {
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
    router.setPageFactory(QString::fromLatin1(routes::kUserProfile),
                          [locator, plugins, clock](const RouteState& state, AppRouter& r) {
                              return userProfileScreen(state, r, *locator, plugins, *clock);
                          });
    router.setPageFactory(
        QString::fromLatin1(routes::kShareTarget),
        [locator, clock](const RouteState& state, AppRouter&) { return shareTargetScreen(state, *locator, *clock); });
    // Copies the whole context, since conversationsServices also needs its root holder lookup and
    // the reference passed in need not last until the page opens.
    router.setPageFactory(QString::fromLatin1(routes::kMessenger), [context](const RouteState&, AppRouter& r) {
        return new ConversationsScreen(conversationsServices(r, context));
    });
}

// The order matters: the shell is made first, then the holders are fetched from the router's shell
// scope, then the link is built on them. The get calls whose results are dropped are there for
// their effect, as asking the scope brings the holder into being early.
QWidget* makeSignedInShell(AppRouter& router, QWidget* content, ServiceLocator& locator, Clock& clock)
{
    QWidget* shell = DesktopServices::makeShell(router, content);
    // The shell may be another kind of widget than DesktopShell. The cast then gives null and the
    // frame's own extras, this one and the call banner, are left out.
    if (auto* frame = qobject_cast<DesktopShell*>(shell); frame && locator.isRegistered<ServerReachability>())
        frame->followServerReachability(locator.ref<ServerReachability>(), clock);
    // The analyst's holder follows its stream from the signed-in frame on, not from the first
    // chat room: a seam that arrives before any room is open is still there when one opens.
    router.shellScope()->get<AnalystBloc>();
    // Likewise the groups' holder: a group call started before a room opens shows its banner there.
    router.shellScope()->get<GroupsBloc>();
    // And the contact requests' holder, which reads them when the messenger connects.
    router.shellScope()->get<ContactRequestsBloc>();
    // Turns null when the router is destroyed, so a callback that fires after that does nothing
    // instead of using a dead router.
    QPointer<AppRouter> guard(&router);
    // The braces fill the link's dependencies by position, so their order must match the struct.
    // The last one, the ring for incoming calls, may be null; the others are taken as references
    // or as addresses of existing objects.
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
    // Made without a parent, so the caller has to place the page in a widget tree or delete it.
    return new SharedMediaScreen(conversationId, sharedMediaServices(locator, plugins, clock));
}

namespace {

// Keeps a page laid over its host the host's size, as a pushed page covers the one below it.
class PageCover : public QObject {
public:
    // Being a child of the page, the cover is deleted with it, so page_ cannot dangle, and Qt
    // drops the event filter at the same time. The first geometry is set by hand because the
    // filter hears only later resizes.
    PageCover(QWidget* page, QWidget* host) : QObject(page), page_(page)
    {
        host->installEventFilter(this);
        page->setGeometry(host->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The host already has its new size when this event arrives. Its rect starts at 0,0 in its
        // own coordinates, so the page must be a direct child: a host of 800 by 600 placed at
        // 300,0 gives the page 0,0 and 800 by 600.
        if (event->type() == QEvent::Resize)
            page_->setGeometry(static_cast<QWidget*>(watched)->rect());
        // The base class returns false, so the host still handles its own resize.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* page_;
};

}  // namespace

static void installSharedMediaOpener(ServiceLocator& locator, engine::PluginRegistry* plugins, Clock& clock)
{
    // With no opener registered there is nothing to fill in, and the routes work without it.
    if (!locator.isRegistered<SharedMediaOpener>())
        return;
    ServiceLocator* services = &locator;
    // The callback stays in the opener after this function returns. It collects the media services
    // at each opening, so viewers registered after the routes are still found. The clock is
    // captured by reference to the object itself, which must live as long as the opener can be
    // called.
    locator.ref<SharedMediaOpener>().open = [services, plugins, &clock](QWidget* from, QString conversationId) {
        // Without a host there is nothing to cover and no parent to own the screen, so the request
        // is dropped.
        if (!from)
            return;
        // Made inside its host, so it finds the host's language and theme from the start.
        auto* screen = new SharedMediaScreen(conversationId, sharedMediaServices(*services, plugins, clock), from);
        // Not kept in a variable: the screen owns it.
        new PageCover(screen, from);
        // Deletion waits for the event loop, because the signal comes from the screen itself,
        // which may still be running its own code. The cover goes with it, and the host is visible
        // again.
        QObject::connect(screen, &SharedMediaScreen::closeRequested, screen, &QObject::deleteLater);
        // A child added to a host already on screen stays hidden until it is shown. Raising puts
        // it above its siblings, and the focus moves the keyboard from the covered page to this
        // one.
        screen->show();
        screen->raise();
        screen->setFocus();
    };
}

ZORVA_FEATURE_MODULE(ConversationsModule)

}  // namespace zorva
