#include "app/features/calls/calls_module.h"

#include "app/core/di/service_locator.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/features/calls/data/call_events.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/call_route_page.h"

namespace zorva {

QCoro::Task<> CallsModule::registerServices(ModuleContext& context)
{
    context.locator.registerLazySingleton<CallStateService>([] { return std::make_shared<CallStateService>(); });
    co_return;
}

void CallsModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<CallEvents>(
        [&locator] { return std::make_shared<CallEvents>(locator.ref<RealtimeSession>()); });
}

void CallsModule::registerRoutes(AppRouter& router, RouteContext&)
{
    router.setPageFactory(QString::fromLatin1(routes::kVoice), [](const RouteState& state, AppRouter&) {
        return new CallRoutePage(CallRouteParams::fromLocation(state.location));
    });
}

ZORVA_FEATURE_MODULE(CallsModule)

}  // namespace zorva
