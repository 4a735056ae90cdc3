#include "app/features/calendar/calendar_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/account_steps.h"
#include "app/core/di/service_locator.h"
#include "app/core/platform/call_audio_channel.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/router/shell_scope.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/services/simple_list_cache.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/utils/uuid.h"
#include "app/core/voice/call_microphone_port.h"
#include "app/core/voice/plugin_voice_audio.h"
#include "app/features/calendar/data/calendar_local_data_source.h"
#include "app/features/calendar/data/calendar_outbox_replay_handler.h"
#include "app/features/calendar/data/calendar_remote_data_source.h"
#include "app/features/calendar/data/calendar_repository_impl.h"
#include "app/features/calendar/data/calendar_server_calls.h"
#include "app/features/calendar/presentation/calendar_screen.h"
#include "app/features/messenger/domain/badge_counts.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "zorva/build_config.h"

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
    // Thousands of stored events take a good part of a second to parse: a worker reads them while
    // the account's session starts, so that the calendar finds them in memory.
    locator.ref<CalendarLocalDataSource>().preload();
    // The invitations waiting for an answer, which the messenger's badges count.
    locator.registerLazySingleton<PendingInvitesCount>([&locator] {
        CalendarRemoteDataSource* calendar = &locator.ref<CalendarRemoteDataSource>();
        return std::make_shared<PendingInvitesCount>(
            PendingInvitesCount{[calendar] { return calendar->countPendingInvites(); }});
    });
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
        // A read of the store still on a worker ends first: its connection would keep the box's old
        // values in the file's log past the clear.
        if (locator.isRegistered<CalendarLocalDataSource>())
            locator.ref<CalendarLocalDataSource>().dropPreload();
        if (boxes.isBoxOpen(events))
            boxes.openedBox(events).clear();
        const QString cache = QStringLiteral("calendar");
        if (locator.isRegistered<SimpleListCache>(cache))
            locator.ref<SimpleListCache>(cache).clear();
    };
}

void CalendarModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    router.setPageFactory(QString::fromLatin1(routes::kCalendar), [context](const RouteState& state, AppRouter& r) {
        ServiceLocator& locator = context.locator;
        engine::PluginRegistry* plugins = context.plugins;
        // The page paints at once and fills in when the store's read ends (nothing when it has).
        locator.ref<CalendarLocalDataSource>().preload();
        CalendarScreen::Services services;
        services.repository = locator.get<ICalendarRepository>().get();
        services.server = std::make_shared<CalendarServerCalls>(locator.ref<DioClient>());
        services.clock = &context.clock;
        QPointer<MessengerBloc> messenger;
        if (ShellScope* shell = r.shellScope(); shell && shell->provides<MessengerBloc>())
            messenger = &shell->ref<MessengerBloc>();
        services.currentUserId = [messenger]() -> std::optional<QString> {
            return messenger ? messenger->state().currentUserId : std::nullopt;
        };
        services.refreshBadges = [messenger] {
            if (messenger)
                messenger->add(LoadBadgeCounts{});
        };
        services.eventId = state.queryValue(QStringLiteral("eventId"));
        services.accessToken = [&locator]() -> QCoro::Task<std::optional<QString>> {
            if (!locator.isRegistered<SecureStorageService>())
                co_return std::nullopt;
            std::optional<QString> token = co_await locator.ref<SecureStorageService>().getAccessToken();
            co_return token;
        };
        // During a call, the call's microphone after its echo canceller.
        services.makeMicrophone = [plugins, &locator]() -> std::unique_ptr<PcmMicrophone> {
            auto* recorder = plugins ? plugins->get<engine::AudioRecorderPlugin>() : nullptr;
            return makeVoiceMicrophone(
                recorder,
                locator.isRegistered<CallMicrophonePort>() ? locator.get<CallMicrophonePort>().get() : nullptr);
        };
        services.makePlayer = [plugins]() -> std::unique_ptr<ReplyPlayer> {
            auto* players = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
            return players ? std::make_unique<PluginReplyPlayer>(*players) : nullptr;
        };
        // The loudspeaker request goes over the call-audio channel; where no native side answers,
        // the failure is only logged.
        std::shared_ptr<CallAudioChannel> audio(CallAudioChannel::desktop().release());
        services.setSpeaker = [audio](bool on) {
            startDetached(audio->setSpeaker(on), QStringLiteral("[Calendar] setSpeaker"));
        };
        services.publicWebBaseUrl =
            QUrl(QString::fromUtf8(build::kPublicWebBaseUrl.data(), qsizetype(build::kPublicWebBaseUrl.size())));
        return new CalendarScreen(std::move(services));
    });
}

ZORVA_FEATURE_MODULE(CalendarModule)

}  // namespace zorva
