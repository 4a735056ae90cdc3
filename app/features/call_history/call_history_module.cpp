#include "app/features/call_history/call_history_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/features/auth/domain/account_steps.h"
#include "app/features/call_history/data/call_history_cache_service.h"
#include "app/features/call_history/data/call_history_owner.h"
#include "app/features/call_history/data/group_call_remote_datasource.h"
#include "app/features/call_history/data/group_call_repository_impl.h"
#include "app/features/call_history/data/hive_mesh_call_history_repository.h"
#include "app/features/call_history/data/unsupported_group_call_operations.h"
#include "app/features/call_history/domain/group_call_feed.h"
#include "app/features/call_history/presentation/group_call_bloc.h"
#include "app/features/call_history/presentation/group_call_screen.h"
#include "app/features/calls/data/call_events.h"

namespace zorva {

QList<FeatureModule::DeclaredBox> CallHistoryModule::boxes() const
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    return {{QString::fromLatin1(HiveMeshCallHistoryRepository::kBoxName), texts},
            {QString::fromLatin1(CallHistoryCacheService::kBoxName), BoxOptions{}},
            {QString::fromLatin1(CallHistoryOwner::kBoxName), texts}};
}

QCoro::Task<> CallHistoryModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    BoxStore& boxes = locator.ref<BoxStore>();
    // Both stores open now: a box that cannot be opened even after it was started over ends the
    // set-up.
    auto mesh = std::make_shared<HiveMeshCallHistoryRepository>(boxes);
    mesh->init();
    locator.registerSingleton<MeshCallHistoryRepository>(mesh);
    locator.registerSingleton<HiveMeshCallHistoryRepository>(mesh);
    auto cache = std::make_shared<CallHistoryCacheService>(boxes);
    cache->init();
    locator.registerSingleton<CallHistoryCacheService>(cache);

    locator.registerLazySingleton<GroupCallRemoteDatasource>(
        [&locator] { return std::make_shared<GroupCallRemoteDatasource>(locator.ref<DioClient>()); });
    locator.registerLazySingleton<GroupCallRepository>([&locator]() -> std::shared_ptr<GroupCallRepository> {
        return std::make_shared<GroupCallRepositoryImpl>(locator.ref<GroupCallRemoteDatasource>());
    });
    locator.registerLazySingleton<GroupCallOperations>(
        []() -> std::shared_ptr<GroupCallOperations> { return std::make_shared<UnsupportedGroupCallOperations>(); });
    co_return;
}

void CallHistoryModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<GroupCallFeed>([&locator] {
        auto feed = std::make_shared<GroupCallFeed>();
        GroupCallFeed* target = feed.get();
        CallEvents& events = locator.ref<CallEvents>();
        QObject::connect(&events, &CallEvents::gcStatus, target,
                         [target](const GroupCallUpdate& u) { emit target->statusUpdated(u.payload); });
        QObject::connect(&events, &CallEvents::gcKicked, target,
                         [target](const GroupCallUpdate& u) { emit target->kicked(u.payload); });
        QObject::connect(&events, &CallEvents::gcMuteRequest, target,
                         [target](const GroupCallUpdate& u) { emit target->muteRequested(u.payload); });
        QObject::connect(&events, &CallEvents::gcHostChanged, target,
                         [target](const GroupCallUpdate& u) { emit target->hostChanged(u.payload); });
        QObject::connect(&events, &CallEvents::gcEnded, target,
                         [target](const GroupCallUpdate& u) { emit target->ended(u.payload); });
        return feed;
    });
    // For the group-call screen that drives it; nothing looks it up yet.
    locator.registerLazySingleton<GroupCallBloc>([&locator] {
        return std::make_shared<GroupCallBloc>(locator.ref<GroupCallRepository>(), locator.ref<GroupCallOperations>(),
                                               locator.ref<GroupCallFeed>());
    });
}

void CallHistoryModule::addAccountSteps(AccountSteps& steps, ServiceLocator& locator)
{
    // The calls of another account go with the rest of its data; the same account keeps them.
    SignOutCleanup::Step before = std::move(steps.cleanup.dropOtherAccountsData);
    steps.cleanup.dropOtherAccountsData = [before, &locator]() -> QCoro::Task<> {
        if (before)
            co_await before();
        const std::optional<QString> account = co_await locator.ref<AccountOwner>().signedInAccount();
        if (!account || !locator.isRegistered<CallHistoryCacheService>())
            co_return;
        CallHistoryOwner owner(locator.ref<BoxStore>(), locator.ref<CallHistoryCacheService>(),
                               locator.ref<HiveMeshCallHistoryRepository>());
        owner.claimFor(*account);
    };
}

void CallHistoryModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    ServiceLocator* locator = &context.locator;
    router.setPageFactory(QString::fromLatin1(routes::kGroupCall), [locator](const RouteState& state, AppRouter&) {
        return new GroupCallScreen(state.pathParameter(QStringLiteral("id")), locator->ref<GroupCallRepository>());
    });
}

ZORVA_FEATURE_MODULE(CallHistoryModule)

}  // namespace zorva
