/*
 * Plugs the contacts feature into the application: its box, its services for each account, a step
 * in the sign-out cleanup and the page factory for its route. The service factories look up their
 * dependencies in the locator when they run, not when they are registered, so their order here
 * matters little. The exception is the replay handler, which is resolved during registration and
 * handed to the outbox. The cleanup step and the page factory also go to the locator when called,
 * and so work with the services registered at that moment.
 */
#include "app/features/contacts/contacts_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/account_steps.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/image_cache.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/utils/clock.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/contacts/data/contact_events.h"
#include "app/features/contacts/data/contact_requests_repository_impl.h"
#include "app/features/contacts/data/contacts_local_data_source.h"
#include "app/features/contacts/data/contacts_outbox_replay_handler.h"
#include "app/features/contacts/data/contacts_remote_data_source.h"
#include "app/features/contacts/data/contacts_repository_impl.h"
#include "app/features/contacts/domain/contact_directory.h"
#include "app/features/contacts/domain/contact_requests_bloc.h"
#include "app/features/contacts/domain/contact_requests_feed.h"
#include "app/features/contacts/domain/contact_requests_messenger_link.h"
#include "app/features/contacts/presentation/screens/contacts_screen.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/messenger_bloc.h"

namespace zorva {

namespace {

// The contacts list gets the store, the call room request and the messenger's invitation; it opens
// other pages through the navigator above it.
QWidget* contactsScreen(ServiceLocator& locator, Clock& clock)
{
    ContactsScreen::Services services;
    services.repository = &locator.ref<IContactsRepository>();
    services.clock = &clock;
    // createRoom captures this shared pointer by value, which keeps the data source alive for as
    // long as a copy of the callback exists. A reference to the local would dangle once this
    // function returns.
    auto rooms = std::make_shared<CallsRemoteDataSource>(locator.ref<DioClient>());
    services.createRoom = [rooms](QString conversationId) { return rooms->createRoom(std::move(conversationId)); };
    // The messenger's data source is looked up when an invitation is sent, not when the screen is
    // built.
    services.sendCallInvite = [&locator](QString conversationId, QString room) {
        locator.ref<MessengerRemoteDataSource>().sendCallInvite(conversationId, room);
    };
    services.heldCallLines = [&locator] { return locator.ref<CallStateService>().lineCount(); };
    services.tile.accentFor = [](const QString& text) { return rainbowColorFor(text); };
    services.tile.now = [&clock] { return clock.now(); };
    services.images = &locator.ref<ImageCache>();
    return new ContactsScreen(std::move(services));
}

}  // namespace

QList<FeatureModule::DeclaredBox> ContactsModule::boxes() const
{
    // ContactsLocalDataSource asks for this box as one that is already open, so the name here must
    // stay equal to its kBoxName. The owner box is not declared here because claimFor opens it
    // itself.
    BoxOptions texts;
    texts.values = BoxValues::Text;
    return {{QStringLiteral("contacts_local"), texts, true}};
}

void ContactsModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    locator.registerLazySingleton<ContactsLocalDataSource>(
        [&locator] { return std::make_shared<ContactsLocalDataSource>(locator.ref<BoxStore>()); });
    locator.registerLazySingleton<ContactsRemoteDataSource>(
        [&locator] { return std::make_shared<ContactsRemoteDataSource>(locator.ref<DioClient>()); });
    // The one answer to "is this user a contact" of the account, for the chat, the list and the searches.
    locator.registerLazySingleton<ContactDirectory>([] { return std::make_shared<ContactDirectory>(); });
    // The return type is spelled out because the service is registered under its interface while
    // the factory makes the implementation. The directory goes in as a pointer, since the
    // repository can also be built without one.
    locator.registerLazySingleton<IContactsRepository>([&locator, &clock]() -> std::shared_ptr<IContactsRepository> {
        return std::make_shared<ContactsRepositoryImpl>(
            locator.ref<ContactsLocalDataSource>(), locator.ref<ContactsRemoteDataSource>(), locator.ref<OutboxQueue>(),
            locator.ref<OutboxReplayService>(), locator.ref<AccountOwner>(), clock, &locator.ref<ContactDirectory>());
    });
    // The get call further down resolves this service while registration is still running, so what
    // its two data sources need must be available from the locator by then.
    locator.registerLazySingleton<ContactsOutboxReplayHandler>([&locator] {
        return std::make_shared<ContactsOutboxReplayHandler>(locator.ref<ContactsRemoteDataSource>(),
                                                             locator.ref<ContactsLocalDataSource>());
    });
    locator.registerLazySingleton<ContactEvents>(
        [&locator] { return std::make_shared<ContactEvents>(locator.ref<RealtimeSession>()); });
    // The outbox replays this account's records through this account's handler; it replaces the
    // previous account's, which lets that account's services go.
    locator.ref<OutboxReplayService>().registerHandler(locator.get<ContactsOutboxReplayHandler>());
    // Contact requests over the messenger's REST calls, following the messenger's holder.
    locator.registerLazySingleton<ContactRequestsRepository>([&locator] {
        return std::make_shared<ContactRequestsRepositoryImpl>(locator.ref<MessengerRemoteDataSource>());
    });
    // The feed is connected to the events inside its own factory, so whoever gets it first has one
    // that already listens. Events that arrived before that are not replayed to it.
    locator.registerLazySingleton<ContactRequestsFeed>([&locator] {
        auto feed = std::make_shared<ContactRequestsFeed>();
        feedContactRequests(locator.ref<ContactEvents>(), *feed);
        return feed;
    });
    // The link is made before the holder is handed out, so no caller sees it unlinked. Resolving
    // it also resolves the feed, the directory and the messenger's holder.
    locator.registerLazySingleton<ContactRequestsBloc>([&locator] {
        auto requests =
            std::make_shared<ContactRequestsBloc>(locator.ref<ContactRequestsRepository>(),
                                                  locator.ref<ContactRequestsFeed>(), &locator.ref<ContactDirectory>());
        linkContactRequests(locator.ref<ContactRequestsFeed>(), *requests, locator.ref<MessengerBloc>());
        return requests;
    });
}

void ContactsModule::addAccountSteps(AccountSteps& steps, ServiceLocator& locator)
{
    // The contacts list of another account goes with the rest of its data.
    SignOutCleanup::Step before = std::move(steps.cleanup.dropOtherAccountsData);
    // The step already installed is wrapped, not replaced: it runs first, and if it throws, the
    // claim below is not reached. As this lambda is a coroutine, its captures live in the closure
    // and not in the coroutine frame, so the stored step must stay alive until its task has
    // finished.
    steps.cleanup.dropOtherAccountsData = [before, &locator]() -> QCoro::Task<> {
        if (before)
            co_await before();
        // With nobody signed in there is no account to claim for, and the list and its recorded
        // owner stay as they are.
        const std::optional<QString> account = co_await locator.ref<AccountOwner>().signedInAccount();
        if (account)
            locator.ref<ContactsLocalDataSource>().claimFor(*account);
    };
}

void ContactsModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // The router keeps the factory after this call returns, so it captures the two addresses and
    // not the context. The locator and the clock must outlive the router's use of it.
    ServiceLocator* locator = &context.locator;
    Clock* clock = &context.clock;
    router.setPageFactory(QString::fromLatin1(routes::kContacts),
                          [locator, clock](const RouteState&, AppRouter&) { return contactsScreen(*locator, *clock); });
}

ZORVA_FEATURE_MODULE(ContactsModule)

}  // namespace zorva
