/*
 * Plugs the profile sections into the app: the data source and repository go into the service
 * locator, and the router gets a factory that builds the screen. That factory fetches the
 * repository from the locator, so registerServices has to run before the page is opened. The
 * screen also receives a bundle of voice functions; those for the token, the section write, the
 * microphone and the player look up what they need when called, not when the page is made.
 */
#include "app/features/profile_sections/profile_sections_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/di/service_locator.h"
#include "app/core/platform/call_audio_channel.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/async.h"
#include "app/core/voice/call_microphone_port.h"
#include "app/core/voice/plugin_voice_audio.h"
#include "app/features/profile_sections/data/profile_sections_remote_data_source.h"
#include "app/features/profile_sections/data/profile_sections_repository_impl.h"
#include "app/features/profile_sections/presentation/profile_sections_screen.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "zorva/build_config.h"

namespace zorva {

QCoro::Task<> ProfileSectionsModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<ProfileSectionsRemoteDataSource>(
        [&locator] { return std::make_shared<ProfileSectionsRemoteDataSource>(locator.get<DioClient>()); });
    locator.registerLazySingleton<IProfileSectionsRepository>([&locator] {
        return std::make_shared<ProfileSectionsRepositoryImpl>(locator.get<ProfileSectionsRemoteDataSource>());
    });
    // Nothing here waits; the co_return is what makes this body a coroutine, as the Task return
    // type needs.
    co_return;
}

namespace {

SectionVoiceServices voiceServices(const RouteContext& context)
{
    ServiceLocator& locator = context.locator;
    engine::PluginRegistry* plugins = context.plugins;
    SectionVoiceServices voice;
    // Without registered secure storage the answer is no token rather than an error.
    voice.accessToken = [&locator]() -> QCoro::Task<std::optional<QString>> {
        if (!locator.isRegistered<SecureStorageService>())
            co_return std::nullopt;
        std::optional<QString> token = co_await locator.ref<SecureStorageService>().getAccessToken();
        co_return token;
    };
    voice.writeSection = [&locator](OrderedJson body) -> QCoro::Task<QJsonValue> {
        // The client is held in a local and the body arrives by value, so both live in the
        // coroutine's own frame while the request is pending.
        std::shared_ptr<DioClient> dio = locator.get<DioClient>();
        RequestBody request(std::move(body));
        const QString path = QStringLiteral("/profile-sections");
        QJsonValue answer = co_await dio->put<QJsonValue>(path, std::move(request));
        co_return answer;
    };
    // During a call, the call's microphone after its echo canceller.
    voice.makeMicrophone = [plugins, &locator]() -> std::unique_ptr<PcmMicrophone> {
        // A missing recorder plugin or an unregistered call microphone is passed on as null.
        auto* recorder = plugins ? plugins->get<engine::AudioRecorderPlugin>() : nullptr;
        return makeVoiceMicrophone(
            recorder, locator.isRegistered<CallMicrophonePort>() ? locator.get<CallMicrophonePort>().get() : nullptr);
    };
    voice.makePlayer = [plugins]() -> std::unique_ptr<ReplyPlayer> {
        // No registry or no audio player plugin gives a null player, so the caller has to test the
        // result.
        auto* players = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
        return players ? std::make_unique<PluginReplyPlayer>(*players) : nullptr;
    };
    // The loudspeaker request goes over the call-audio channel; where no native side answers, the
    // failure is only logged.
    std::shared_ptr<CallAudioChannel> audio(CallAudioChannel::desktop().release());
    // The closure shares ownership of the channel and so keeps it alive between calls. The caller
    // neither waits for the change nor learns its outcome.
    voice.setSpeaker = [audio](bool on) {
        startDetached(audio->setSpeaker(on), QStringLiteral("[SectionVoice] setSpeaker"));
    };
    voice.baseUrl =
        QUrl(QString::fromUtf8(build::kPublicWebBaseUrl.data(), qsizetype(build::kPublicWebBaseUrl.size())));
    return voice;
}

}  // namespace

void ProfileSectionsModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // The context is captured by copy because the factory runs after this function has returned;
    // the locator it refers to must still exist then.
    router.setPageFactory(QString::fromLatin1(routes::kProfileSections), [context](const RouteState&, AppRouter&) {
        ProfileSectionsScreen::Services services;
        services.repository = context.locator.get<IProfileSectionsRepository>();
        services.clock = &context.clock;
        services.voice = voiceServices(context);
        return new ProfileSectionsScreen(std::move(services));
    });
}

ZORVA_FEATURE_MODULE(ProfileSectionsModule)

}  // namespace zorva
