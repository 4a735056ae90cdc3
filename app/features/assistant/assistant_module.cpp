#include "app/features/assistant/assistant_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/storage/box/box_store.h"
#include "app/features/assistant/data/analyst_events.h"
#include "app/features/assistant/data/assistant_instructions_repository.h"
#include "app/features/assistant/data/wake_word_service.h"

namespace zorva {

QList<FeatureModule::DeclaredBox> AssistantModule::boxes() const
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    // The wake-phrase box holds values of any type; its service opens it itself.
    return {{QStringLiteral("assistant_draft"), texts, true},
            {QLatin1String(AssistantInstructionsRepository::kBoxName), texts, true},
            {QLatin1String(WakeWordService::kBoxName), BoxOptions{}}};
}

QCoro::Task<> AssistantModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    BoxStore& boxes = locator.ref<BoxStore>();
    co_await WakeWordService::initBox(boxes);
    locator.registerSingleton<WakeWordService>(std::make_shared<WakeWordService>(boxes, clock));
    // The templates are per language, not per account: one repository for the run.
    locator.registerLazySingleton<AssistantInstructionsRepository>([&locator, &clock] {
        return std::make_shared<AssistantInstructionsRepository>(
            locator.ref<DioClient>(),
            locator.ref<BoxStore>().openedBox(QLatin1String(AssistantInstructionsRepository::kBoxName)), clock);
    });
}

void AssistantModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<AnalystEvents>(
        [&locator] { return std::make_shared<AnalystEvents>(locator.ref<RealtimeSession>()); });
}

ZORVA_FEATURE_MODULE(AssistantModule)

}  // namespace zorva
