#include "app/features/calls/calls_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/di/service_locator.h"
#include "app/core/media_room/room_client.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/utils/url_escape.h"
#include "app/features/auth/domain/account_steps.h"
#include "app/features/calls/data/call_events.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/domain/call_media_rules.h"
#include "app/features/calls/presentation/voice_call/voice_call_screen.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "engine/app_entry.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/media_room/media_room_plugin.h"
#include "zorva/build_config.h"

#include <QJsonObject>

namespace zorva {

namespace {

QCoro::Task<QString> joinToken(ServiceLocator* locator, QString roomName)
{
    CallsRemoteDataSource remote(locator->ref<DioClient>());
    const RoomTokenAnswer answer = co_await remote.joinRoom(std::move(roomName));
    co_return answer.token;
}

QCoro::Task<std::optional<QString>> fetchAvatar(std::shared_ptr<DioClient> dio, QString userId)
{
    const QJsonValue profile = co_await dio->get(QStringLiteral("/profile/") + escapePathSegment(userId));
    const QJsonValue url = profile.toObject().value(QStringLiteral("avatarUrl"));
    co_return url.isString() ? std::optional<QString>(url.toString()) : std::nullopt;
}

// The messenger's socket of the signed-in account, none while nobody is signed in.
std::shared_ptr<MessengerRemoteDataSource> messenger(ServiceLocator& locator)
{
    return locator.isRegistered<MessengerRemoteDataSource>() ? locator.get<MessengerRemoteDataSource>() : nullptr;
}

std::optional<QString> fullName(const std::shared_ptr<ProfileBloc>& profile)
{
    if (!profile)
        return std::nullopt;
    const auto* loaded = std::get_if<ProfileLoaded>(&profile->state());
    if (!loaded)
        return std::nullopt;
    QStringList parts;
    for (const auto& part : {loaded->user.firstName, loaded->user.lastName})
        if (part && !part->isEmpty())
            parts << *part;
    return parts.join(QLatin1Char(' '));
}

}  // namespace

QCoro::Task<> CallsModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    engine::PluginRegistry* plugins = context.app.plugins;
    locator.registerLazySingleton<RoomClient>([&clock, plugins] {
        auto* plugin = plugins ? plugins->get<engine::MediaRoomPlugin>() : nullptr;
        const QString reason = plugin ? plugin->unavailableReason() : QStringLiteral("media rooms are not available");
        return std::shared_ptr<RoomClient>(createRoomClient(clock, reason));
    });
    locator.registerLazySingleton<CallStateService>([&locator, &clock] {
        auto calls = std::make_shared<CallStateService>(clock);
        CallStateService::BackgroundMedia media;
        media.client = &locator.ref<RoomClient>();
        media.joinToken = [&locator](QString roomName) { return joinToken(&locator, std::move(roomName)); };
        media.mediaUrl = [&locator] { return callMediaUrl(locator.ref<EndpointService>().mediaBaseUrl()); };
        calls->setBackgroundMedia(std::move(media));
        return calls;
    });
    co_return;
}

void CallsModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<CallEvents>(
        [&locator] { return std::make_shared<CallEvents>(locator.ref<RealtimeSession>()); });
}

void CallsModule::addAccountSteps(AccountSteps& steps, ServiceLocator& locator)
{
    // A call must not outlive its account: signing out ends every line, so no microphone stays
    // live behind a minimized call.
    SignOutCleanup::Step before = std::move(steps.cleanup.endAllCalls);
    steps.cleanup.endAllCalls = [before, &locator]() -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            if (before)
                co_await before();
        } catch (...) {
            failure = std::current_exception();
        }
        if (locator.isRegistered<CallStateService>())
            co_await locator.ref<CallStateService>().endCall();
        if (failure)
            std::rethrow_exception(failure);
    };
}

void CallsModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    router.setPageFactory(
        QString::fromLatin1(routes::kVoice), [&locator, &clock, context](const RouteState& state, AppRouter& r) {
            auto dio = locator.get<DioClient>();
            auto& endpoints = locator.ref<EndpointService>();
            std::shared_ptr<ProfileBloc> profile =
                locator.isRegistered<ProfileBloc>() ? context.rootHolder<ProfileBloc>(r.view()) : nullptr;
            VoiceCallController::Services services{
                locator.ref<CallStateService>(),
                locator.ref<RoomClient>(),
                clock,
                std::make_shared<CallsRemoteDataSource>(*dio),
                std::make_shared<PublicRoomsClient>(
                    QString::fromUtf8(build::kPublicWebBaseUrl.data(), qsizetype(build::kPublicWebBaseUrl.size()))),
                [&endpoints] { return endpoints.mediaBaseUrl(); },
                [&endpoints] { return endpoints.candidates(); },
                [&locator](QString conversation, QString room) {
                    if (auto m = messenger(locator))
                        m->sendCallInvite(conversation, room);
                },
                [&locator](QString conversation, QString room) {
                    if (auto m = messenger(locator))
                        m->sendCallAnswered(conversation, room);
                },
                [&locator](QString conversation, QString room) {
                    if (auto m = messenger(locator))
                        m->sendCallEnded(conversation, room);
                },
                [profile] { return fullName(profile); },
                [dio](QString userId) { return fetchAvatar(dio, std::move(userId)); },
            };
            auto* screen = new VoiceCallScreen(CallRouteParams::fromLocation(state.location), std::move(services));
            if (locator.isRegistered<CallEvents>()) {
                VoiceCallController* controller = &screen->controller();
                QObject::connect(
                    &locator.ref<CallEvents>(), &CallEvents::callEnded, controller,
                    [controller](const CallRoomEvent& event) { controller->onServerCallEnded(event.roomName); });
            }
            return screen;
        });
}

ZORVA_FEATURE_MODULE(CallsModule)

}  // namespace zorva
