/*
 * Wires the organisations feature into the application: registerServices tells the locator how to
 * build the data source, repository and bloc, and registerRoutes tells the router how to build the
 * list, detail and invite pages, which share the bloc kept under the root view. The detail page
 * also gets a bundle of callbacks that open a conversation, create a call room and send the call
 * invite. These lean on services of other features, some of which may be absent.
 */
#include "app/features/organizations/organizations_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/platform/kyc_launcher.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/router/shell_scope.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/organizations/data/tenant_remote_data_source.h"
#include "app/features/organizations/data/tenant_repository_impl.h"
#include "app/features/organizations/presentation/invite_screen.h"
#include "app/features/organizations/presentation/organization_detail_screen.h"
#include "app/features/organizations/presentation/organization_list_screen.h"
#include "app/features/organizations/presentation/tenant_bloc.h"

#include <QPointer>

namespace zorva {

namespace {

// Asks the messenger for the direct conversation with the user and waits for its answer: the new
// conversation's id (then cleared from the messenger's state), or none when it reported a failure.
// A state that is still loading never counts, so an id left over from an earlier request cannot
// start a call with someone else.
QCoro::Task<std::optional<QString>> openConversationThrough(QPointer<MessengerBloc> bloc, QString userId)
{
    if (!bloc)
        co_return std::nullopt;
    // Both handlers capture copies of the completer, and these must share one state, since
    // whichever handler fires first ends the wait below.
    Completer<std::optional<QString>> answered;
    // On the heap because the handler needs its own connection to disconnect itself, and that
    // exists only once connect() has returned.
    auto watch = std::make_shared<QMetaObject::Connection>();
    // Without this second watch, a messenger destroyed before answering would leave the coroutine
    // waiting.
    auto gone = std::make_shared<QMetaObject::Connection>();
    *watch = QObject::connect(bloc.data(), &BlocBase::stateChanged, bloc.data(), [bloc, answered, watch]() mutable {
        const MessengerState& state = bloc->state();
        if (state.isLoading)
            return;
        if (state.newConversationId)
            answered.complete(state.newConversationId);
        else if (state.error)
            answered.complete(std::nullopt);
        else
            return;
        QObject::disconnect(*watch);
    });
    *gone =
        QObject::connect(bloc.data(), &QObject::destroyed, [answered]() mutable { answered.complete(std::nullopt); });
    // Sent after both handlers are connected, so an answer given during add() is not missed.
    bloc->add(StartConversationWith{userId});
    const std::optional<QString> id = co_await answered.wait();
    QObject::disconnect(*watch);
    QObject::disconnect(*gone);
    // The messenger may have gone while this was suspended, hence the second check. Clearing comes
    // after the watch is off, so the state change it causes is not taken for an answer.
    if (id && bloc)
        bloc->add(ClearNewConversation{});
    co_return id;
}

// POST "/voice/rooms" {"withAi": false, "conversationId"}: the room's name, which must be text.
QCoro::Task<QString> createCallRoom(std::shared_ptr<DioClient> dio, QString conversationId)
{
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("withAi"), false).set(QStringLiteral("conversationId"), conversationId);
    const QJsonValue answer = co_await dio->post(QStringLiteral("/voice/rooms"), std::move(body));
    const QJsonObject object = jsonObject(answer, QStringLiteral("call room"));
    co_return JsonReader(object, QStringLiteral("call room")).requiredString(QStringLiteral("roomName"));
}

OrganizationDetailScreen::Services detailServices(ServiceLocator& locator, Clock& clock, AppRouter& router)
{
    OrganizationDetailScreen::Services services;
    services.clock = &clock;
    // Looked up at each call, so the answer is current. With no call service registered, a line
    // counts as available.
    services.canAddLine = [&locator] {
        return !locator.isRegistered<CallStateService>() || locator.ref<CallStateService>().canAddLine();
    };
    // Stays null outside a shell or in one without a messenger; openConversation then answers none
    // at once.
    QPointer<MessengerBloc> messenger;
    if (ShellScope* shell = router.shellScope(); shell && shell->provides<MessengerBloc>())
        messenger = &shell->ref<MessengerBloc>();
    services.openConversation = [messenger](QString userId) {
        return openConversationThrough(messenger, std::move(userId));
    };
    std::shared_ptr<DioClient> dio = locator.get<DioClient>();
    services.createRoom = [dio](QString conversationId) { return createCallRoom(dio, std::move(conversationId)); };
    // Does nothing when no messenger data source is registered, and gives the caller no result
    // either way.
    services.sendCallInvite = [&locator](QString conversationId, QString room) {
        if (locator.isRegistered<MessengerRemoteDataSource>())
            locator.ref<MessengerRemoteDataSource>().sendCallInvite(conversationId, room);
    };
    if (locator.isRegistered<KycLauncherPlatform>())
        services.launcher = locator.get<KycLauncherPlatform>();
    return services;
}

}  // namespace

QCoro::Task<> OrganizationsModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<TenantRemoteDataSource>(
        [&locator] { return std::make_shared<TenantRemoteDataSource>(locator.ref<DioClient>()); });
    // The explicit return type hands out the implementation as the interface, the type it is
    // looked up by. The repository shares ownership of the data source but holds the cache and
    // secure storage by reference, so those two must outlive it.
    locator.registerLazySingleton<ITenantRepository>([&locator]() -> std::shared_ptr<ITenantRepository> {
        return std::make_shared<TenantRepositoryImpl>(locator.get<TenantRemoteDataSource>(),
                                                      locator.ref<CacheService>(), locator.ref<SecureStorageService>());
    });
    // A new holder per lookup; the root view keeps the one every organisation screen shares.
    locator.registerFactory<TenantBloc>(
        [&locator] { return std::make_shared<TenantBloc>(locator.get<ITenantRepository>()); });
    // Nothing is awaited; co_return is what makes this a coroutine.
    co_return;
}

void OrganizationsModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // The page factories run after this method has returned, so they capture these pointers and a
    // copy of context. The locator and clock must outlive the factories.
    ServiceLocator* locator = &context.locator;
    Clock* clock = &context.clock;
    router.setPageFactory(QString::fromLatin1(routes::kOrganizations),
                          [context, clock](const RouteState&, AppRouter& r) {
                              return new OrganizationListScreen(context.rootHolder<TenantBloc>(r.view()), *clock);
                          });
    router.setPageFactory(QString::fromLatin1(routes::kOrganizationDetail),
                          [context, locator, clock](const RouteState& state, AppRouter& r) {
                              // The services are gathered for each page built, so the messenger is
                              // the one in the shell at that moment.
                              return new OrganizationDetailScreen(state.pathParameter(QStringLiteral("id")),
                                                                  context.rootHolder<TenantBloc>(r.view()),
                                                                  detailServices(*locator, *clock, r));
                          });
    router.setPageFactory(QString::fromLatin1(routes::kInvite),
                          [context, locator, clock](const RouteState& state, AppRouter& r) {
                              // A link without a token still opens the page, with "" as the token.
                              return new InviteScreen(state.queryValue(QStringLiteral("token")).value_or(QString()),
                                                      context.rootHolder<TenantBloc>(r.view()),
                                                      locator->get<ITenantRepository>(), *clock);
                          });
}

ZORVA_FEATURE_MODULE(OrganizationsModule)

}  // namespace zorva
