#include "app/features/calls/calls_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/features/calls/data/call_events.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/presentation/call_route_page.h"

namespace zorva {

namespace {

// The data source rides in the task, so a page that goes while the request runs frees nothing
// the request still uses.
QCoro::Task<> sendCallEnded(std::shared_ptr<CallsRemoteDataSource> calls, QString conversationId, QString roomName)
{
    co_await calls->sendCallEnded(std::move(conversationId), std::move(roomName));
}

}  // namespace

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

void CallsModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    ServiceLocator& locator = context.locator;
    router.setPageFactory(QString::fromLatin1(routes::kVoice), [&locator](const RouteState& state, AppRouter&) {
        auto calls = std::make_shared<CallsRemoteDataSource>(locator.ref<DioClient>());
        return new CallRoutePage(CallRouteParams::fromLocation(state.location),
                                 [calls](QString conversationId, QString roomName) {
                                     return sendCallEnded(calls, std::move(conversationId), std::move(roomName));
                                 });
    });
}

ZORVA_FEATURE_MODULE(CallsModule)

}  // namespace zorva
