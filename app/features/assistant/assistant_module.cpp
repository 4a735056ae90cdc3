#include "app/features/assistant/assistant_module.h"

#include "app/core/di/service_locator.h"
#include "app/core/realtime/realtime_session.h"
#include "app/features/assistant/data/analyst_events.h"

namespace zorva {

QList<FeatureModule::DeclaredBox> AssistantModule::boxes() const
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    return {{QStringLiteral("assistant_draft"), texts, true}, {QStringLiteral("assistant_instructions"), texts, true}};
}

void AssistantModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<AnalystEvents>(
        [&locator] { return std::make_shared<AnalystEvents>(locator.ref<RealtimeSession>()); });
}

ZORVA_FEATURE_MODULE(AssistantModule)

}  // namespace zorva
