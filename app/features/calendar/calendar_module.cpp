#include "app/features/calendar/calendar_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/services/simple_list_cache.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/uuid.h"
#include "app/features/auth/domain/account_steps.h"
#include "app/features/calendar/data/calendar_local_data_source.h"
#include "app/features/calendar/data/calendar_outbox_replay_handler.h"
#include "app/features/calendar/data/calendar_remote_data_source.h"
#include "app/features/calendar/data/calendar_repository_impl.h"

namespace zorva {

void CalendarModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    locator.registerLazySingleton<CalendarLocalDataSource>(
        [&locator] { return std::make_shared<CalendarLocalDataSource>(locator.ref<BoxStore>()); });
    locator.registerLazySingleton<CalendarRemoteDataSource>(
        [&locator] { return std::make_shared<CalendarRemoteDataSource>(locator.ref<DioClient>()); });
    locator.registerLazySingleton<ICalendarRepository>([&locator, &clock]() -> std::shared_ptr<ICalendarRepository> {
        return std::make_shared<CalendarRepositoryImpl>(
            locator.ref<CalendarLocalDataSource>(), locator.ref<CalendarRemoteDataSource>(), locator.ref<OutboxQueue>(),
            locator.ref<OutboxReplayService>(), clock, [] { return newUuidV4(); });
    });
    locator.registerLazySingleton<CalendarOutboxReplayHandler>([&locator] {
        return std::make_shared<CalendarOutboxReplayHandler>(locator.ref<CalendarRemoteDataSource>(),
                                                             locator.ref<CalendarLocalDataSource>(),
                                                             locator.ref<OutboxQueue>());
    });
    locator.registerLazySingleton<TaskRemoteDataSource>(
        [&locator] { return std::make_shared<TaskRemoteDataSource>(locator.ref<DioClient>()); });
    // The outbox replays this account's records through this account's handler; start-up turns
    // interrupted records back to pending before its first drain.
    locator.ref<OutboxReplayService>().registerHandler(locator.get<CalendarOutboxReplayHandler>());
}

void CalendarModule::addAccountSteps(AccountSteps& steps, ServiceLocator& locator)
{
    // The events of the account that signs out, and the calendar's list cache, go with its caches.
    SignOutCleanup::Step before = std::move(steps.cleanup.clearCaches);
    steps.cleanup.clearCaches = [before, &locator]() -> QCoro::Task<> {
        if (before)
            co_await before();
        BoxStore& boxes = locator.ref<BoxStore>();
        const QString events = QString::fromLatin1(CalendarLocalDataSource::kBoxName);
        if (boxes.isBoxOpen(events))
            boxes.openedBox(events).clear();
        const QString cache = QStringLiteral("calendar");
        if (locator.isRegistered<SimpleListCache>(cache))
            locator.ref<SimpleListCache>(cache).clear();
    };
}

ZORVA_FEATURE_MODULE(CalendarModule)

}  // namespace zorva
