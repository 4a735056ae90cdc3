/*
 * Wires the notes feature into the app: its account services, its step when the signed-in account
 * changes, and its page. Services are registered as factories that look up their dependencies in
 * the locator when they first run, so the box store, server client and outbox have to be
 * resolvable by then. The repository and the account step both start the outbox drain, which
 * replays waiting changes through the handler registered here. The page gets the repository, the
 * same drain, and a set of dictation callbacks that look up the optional audio plugins when
 * called.
 */
#include "app/features/notes/notes_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/api/token_provider.h"
#include "app/core/di/account_steps.h"
#include "app/core/di/service_locator.h"
#include "app/core/platform/call_audio_channel.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/services/outbox_replay_service.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/voice/call_microphone_port.h"
#include "app/core/voice/plugin_voice_audio.h"
#include "app/features/notes/data/dictation_remote_data_source.h"
#include "app/features/notes/data/notes_local_data_source.h"
#include "app/features/notes/data/notes_outbox_replay_handler.h"
#include "app/features/notes/data/notes_remote_data_source.h"
#include "app/features/notes/data/notes_repository_impl.h"
#include "app/features/notes/presentation/notes_screen.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "zorva/build_config.h"

namespace zorva {

void NotesModule::registerAccountServices(ModuleContext& context)
{
    // The factories below keep references to the locator and the clock, so both must outlive the
    // registered services.
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    locator.registerLazySingleton<NotesLocalDataSource>(
        [&locator, &clock] { return std::make_shared<NotesLocalDataSource>(locator.ref<BoxStore>(), clock); });
    locator.registerLazySingleton<NotesRemoteDataSource>(
        [&locator] { return std::make_shared<NotesRemoteDataSource>(locator.ref<DioClient>()); });
    // The return type is spelled out because the service is registered under its interface while
    // the factory makes the implementation. The drain callback finds the replay service when it is
    // called, not when the repository is built.
    locator.registerLazySingleton<INotesRepository>([&locator, &clock]() -> std::shared_ptr<INotesRepository> {
        // Changes reach the server while the app runs, not only at the next start or reconnect.
        return std::make_shared<NotesRepositoryImpl>(
            locator.ref<NotesLocalDataSource>(), locator.ref<NotesRemoteDataSource>(), locator.ref<OutboxQueue>(),
            locator.ref<AccountOwner>(), clock, [&locator] { return locator.ref<OutboxReplayService>().drain(); });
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
    // Modules chain here: the step already set is moved out and run first by the new one, so
    // replacing it without calling `before` would silently drop the clean-up of other features.
    // The captures live in the stored function and not in the coroutine frame, so that function
    // has to stay alive until the step has finished.
    steps.cleanup.dropOtherAccountsData = [before, &locator]() -> QCoro::Task<> {
        if (before)
            co_await before();
        // Asked after the earlier steps have run. With nobody signed in there is no account to
        // claim the notes for and nothing is sent.
        const std::optional<QString> account = co_await locator.ref<AccountOwner>().signedInAccount();
        if (!account)
            co_return;
        // The claim comes before the drain, so replay starts on a note store that already belongs
        // to this account. The drain is detached: the step ends without waiting for the network.
        locator.ref<NotesLocalDataSource>().claimFor(*account);
        // Changes that waited for a session (an expired one refused them) go out now.
        startDetached(locator.ref<OutboxReplayService>().drain(), QStringLiteral("[notes] after sign-in"));
    };
}

namespace {

// Builds what the notes page needs for dictation. Optional parts are checked when they are used,
// so a missing plugin or service gives a null or empty result instead of a failed page.
NotesDictationServices dictationServices(const RouteContext& context)
{
    ServiceLocator& locator = context.locator;
    engine::PluginRegistry* plugins = context.plugins;
    NotesDictationServices dictation;
    dictation.accessToken = [&locator]() -> QCoro::Task<std::optional<QString>> {
        // Without a token provider the caller gets no token, the same answer as from a provider
        // that has none.
        if (!locator.isRegistered<TokenProvider>())
            co_return std::nullopt;
        std::optional<QString> token = co_await locator.ref<TokenProvider>().accessToken();
        co_return token;
    };
    dictation.remote = std::make_shared<DictationRemoteDataSource>(locator.ref<DioClient>());
    // During a call, the call's microphone after its echo canceller.
    dictation.makeMicrophone = [plugins, &locator]() -> std::unique_ptr<PcmMicrophone> {
        // A missing recorder or call port is passed on as null; choosing between the two is left
        // to makeVoiceMicrophone().
        auto* recorder = plugins ? plugins->get<engine::AudioRecorderPlugin>() : nullptr;
        return makeVoiceMicrophone(
            recorder, locator.isRegistered<CallMicrophonePort>() ? locator.get<CallMicrophonePort>().get() : nullptr);
    };
    dictation.makePlayer = [plugins]() -> std::unique_ptr<ReplyPlayer> {
        auto* players = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
        // No player plugin means a null player, so the caller has to check the result.
        return players ? std::make_unique<PluginReplyPlayer>(*players) : nullptr;
    };
    // The speaker route goes over the call-audio channel; the desktop has no native side for it, so
    // the request fails and the failure is ignored.
    std::shared_ptr<CallAudioChannel> audio = locator.isRegistered<CallAudioChannel>()
        ? locator.get<CallAudioChannel>()
        : std::shared_ptr<CallAudioChannel>(CallAudioChannel::desktop());
    // The callback shares ownership of the channel, so it stays usable after this function
    // returns, also when the desktop channel was made just above and nobody else holds it.
    dictation.setSpeaker = [audio](bool on) {
        startDetached(audio->setSpeaker(on), QStringLiteral("[Notes] setSpeaker"));
    };
    // The length is passed along with the pointer, so the constant need not end in a null
    // character.
    dictation.baseUrl =
        QUrl(QString::fromUtf8(build::kPublicWebBaseUrl.data(), qsizetype(build::kPublicWebBaseUrl.size())));
    dictation.clock = &context.clock;
    return dictation;
}

}  // namespace

void NotesModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // The context is captured by copy because the factory runs long after this call; its locator
    // is a reference, so the copy still reaches the same services. They are looked up each time a
    // page is made, and the page holds the repository as a plain pointer, so the repository must
    // outlive it.
    router.setPageFactory(QString::fromLatin1(routes::kNotes), [context](const RouteState&, AppRouter&) -> QWidget* {
        ServiceLocator* locator = &context.locator;
        NotesScreen::Services services;
        services.repository = &locator->ref<INotesRepository>();
        services.drain = [locator] { return locator->ref<OutboxReplayService>().drain(); };
        services.dictation = dictationServices(context);
        return new NotesScreen(std::move(services));
    });
}

ZORVA_FEATURE_MODULE(NotesModule)

}  // namespace zorva
