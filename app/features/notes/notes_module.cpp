#include "app/features/notes/notes_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/utils/clock.h"
#include "app/features/auth/domain/account_steps.h"
#include "app/features/notes/data/notes_local_data_source.h"
#include "app/features/notes/data/notes_outbox_replay_handler.h"
#include "app/features/notes/data/notes_remote_data_source.h"
#include "app/features/notes/data/notes_repository_impl.h"
#include "app/features/notes/presentation/notes_screen.h"

namespace zorva {

void NotesModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    locator.registerLazySingleton<NotesLocalDataSource>(
        [&locator, &clock] { return std::make_shared<NotesLocalDataSource>(locator.ref<BoxStore>(), clock); });
    locator.registerLazySingleton<NotesRemoteDataSource>(
        [&locator] { return std::make_shared<NotesRemoteDataSource>(locator.ref<DioClient>()); });
    locator.registerLazySingleton<INotesRepository>([&locator, &clock]() -> std::shared_ptr<INotesRepository> {
        return std::make_shared<NotesRepositoryImpl>(locator.ref<NotesLocalDataSource>(),
                                                     locator.ref<NotesRemoteDataSource>(), locator.ref<OutboxQueue>(),
                                                     locator.ref<AccountOwner>(), clock);
    });
    locator.registerLazySingleton<NotesOutboxReplayHandler>([&locator] {
        return std::make_shared<NotesOutboxReplayHandler>(
            locator.ref<NotesRemoteDataSource>(), locator.ref<NotesLocalDataSource>(), locator.ref<OutboxQueue>());
    });
    // The outbox replays this account's notes through this account's handler.
    locator.ref<OutboxReplayService>().registerHandler(locator.get<NotesOutboxReplayHandler>());
}

void NotesModule::addAccountSteps(AccountSteps& steps, ServiceLocator& locator)
{
    // The notes of another account go with the rest of its data.
    SignOutCleanup::Step before = std::move(steps.cleanup.dropOtherAccountsData);
    steps.cleanup.dropOtherAccountsData = [before, &locator]() -> QCoro::Task<> {
        if (before)
            co_await before();
        const std::optional<QString> account = co_await locator.ref<AccountOwner>().signedInAccount();
        if (account)
            locator.ref<NotesLocalDataSource>().claimFor(*account);
    };
}

void NotesModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    ServiceLocator* locator = &context.locator;
    router.setPageFactory(QString::fromLatin1(routes::kNotes), [locator](const RouteState&, AppRouter&) -> QWidget* {
        NotesScreen::Services services;
        services.repository = &locator->ref<INotesRepository>();
        services.drain = [locator] { return locator->ref<OutboxReplayService>().drain(); };
        return new NotesScreen(std::move(services));
    });
}

ZORVA_FEATURE_MODULE(NotesModule)

}  // namespace zorva
