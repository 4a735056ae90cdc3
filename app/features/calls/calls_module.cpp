/*
 * Wires calls into the app: shared services, services of the signed-in account, a sign-out step
 * and the page of the voice call. Most services are registered as lambdas that run on first use,
 * so what they look up has to be registered by then and not earlier. The page factory gathers
 * everything the call controller needs into one record of pointers and closures, builds the screen
 * from it, and then connects the controller to the microphone port and to the server's call
 * events. Several optional services are checked with isRegistered and replaced by null or an empty
 * answer.
 */
#include "app/features/calls/calls_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/di/account_steps.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/image_cache.h"
#include "app/core/media_room/room_client.h"
#include "app/core/notifications/desktop/desktop_notifications_service.h"
#include "app/core/platform/call_audio_channel.h"
#include "app/core/platform/call_kit.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/services/video_effects_service.h"
#include "app/core/storage/cache_service.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/url_escape.h"
#include "app/core/voice/call_microphone_port.h"
#include "app/core/voice/plugin_voice_audio.h"
#include "app/features/calls/data/call_events.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/domain/call_invite_bloc.h"
#include "app/features/calls/domain/call_invite_messenger_link.h"
#include "app/features/calls/domain/call_media_rules.h"
#include "app/features/calls/presentation/incoming_call/incoming_call_ringer.h"
#include "app/features/calls/presentation/voice_call/call_microphone.h"
#include "app/features/calls/presentation/voice_call/call_tone_player.h"
#include "app/features/calls/presentation/voice_call/in_call_assistant.h"
#include "app/features/calls/presentation/voice_call/voice_call_screen.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/badge_counts.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/profile/domain/profile_bloc.h"
#include "engine/app_entry.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/permissions/permissions_plugin.h"
#include "engine/plugins/webrtc/webrtc_plugin.h"
#include "zorva/build_config.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zorva {

namespace {

// The name is taken by value, as in the other coroutines here: the caller's string may be gone
// when the coroutine resumes. The data source is a local of the coroutine and so lives until the
// token has arrived.
QCoro::Task<QString> joinToken(ServiceLocator* locator, QString roomName)
{
    CallsRemoteDataSource remote(locator->ref<DioClient>());
    const RoomTokenAnswer answer = co_await remote.joinRoom(std::move(roomName));
    co_return answer.token;
}

// Holding the client by shared_ptr keeps it alive across the wait. The id is escaped because it
// becomes one path segment; a slash in it would otherwise address something else. An avatarUrl
// that is missing or not a text gives no value, while a failed request reaches the caller as an
// exception.
QCoro::Task<std::optional<QString>> fetchAvatar(std::shared_ptr<DioClient> dio, QString userId)
{
    const QJsonValue profile = co_await dio->get(QStringLiteral("/profile/") + escapePathSegment(userId));
    const QJsonValue url = profile.toObject().value(QStringLiteral("avatarUrl"));
    co_return url.isString() ? std::optional<QString>(url.toString()) : std::nullopt;
}

// The call screen's sounds through the engine's audio player; the player (and with it the sound
// library) is made on the first sound.
class PluginTonePlayer final : public CallTonePlayer {
public:
    explicit PluginTonePlayer(engine::AudioPlayerPlugin* players) : players_(players) {}
    // The player is created without a parent, so it is deleted here. If something else deleted it
    // earlier, the QPointer is null and the delete does nothing.
    ~PluginTonePlayer() override { delete player_; }

    void play(const QUrl& source, double volume) override
    {
        if (!players_)
            return;
        if (!player_) {
            player_ = players_->createPlayer(nullptr);
            player_->setLooping(false);  // a finished tone stops and can start again
        }
        // Stopping first makes a tone that is still sounding start over, and the volume is set
        // before the sound begins.
        player_->stop();
        player_->setVolume(volume);
        player_->play(source);
    }
    void stop() override
    {
        if (player_)
            player_->stop();
    }

private:
    engine::AudioPlayerPlugin* players_;
    QPointer<engine::AudioPlayer> player_;
};

// Whether the desktop notification of an incoming call rings by itself; no notifications service
// registered (a start without a desktop) counts as no.
QCoro::Task<bool> callNotificationRings(ServiceLocator* locator)
{
    if (!locator->isRegistered<DesktopNotificationsService>())
        co_return false;
    const bool rings = co_await locator->ref<DesktopNotificationsService>().callNotificationRings();
    co_return rings;
}

QCoro::Task<std::optional<QString>> fetchOwnAvatar(std::shared_ptr<DioClient> dio)
{
    const QJsonValue profile = co_await dio->get(QStringLiteral("/profile"));
    const QJsonValue url = profile.toObject().value(QStringLiteral("avatarUrl"));
    co_return url.isString() ? std::optional<QString>(url.toString()) : std::nullopt;
}

// An answer that is not a list becomes an empty array, which callers cannot tell from having no
// conversations.
QCoro::Task<QJsonArray> fetchConversations(std::shared_ptr<DioClient> dio)
{
    const QJsonValue list = co_await dio->get(QStringLiteral("/messenger/conversations"));
    co_return list.toArray();
}

// The storage is looked up at the time of the call, so a start without it gives no token instead
// of failing.
QCoro::Task<std::optional<QString>> readAccessToken(ServiceLocator* locator)
{
    if (!locator->isRegistered<SecureStorageService>())
        co_return std::nullopt;
    co_return co_await locator->ref<SecureStorageService>().getAccessToken();
}

QCoro::Task<QJsonValue> getJson(std::shared_ptr<DioClient> dio, QString path, QueryParams query)
{
    QJsonValue answer = co_await dio->get<QJsonValue>(std::move(path), std::move(query));
    co_return answer;
}

QCoro::Task<std::optional<QString>> readOwnUserId(ServiceLocator* locator)
{
    if (!locator->isRegistered<SecureStorageService>())
        co_return std::nullopt;
    co_return co_await locator->ref<SecureStorageService>().getUserId();
}

// The messenger's socket of the signed-in account, none while nobody is signed in.
std::shared_ptr<MessengerRemoteDataSource> messenger(ServiceLocator& locator)
{
    // Callers ask again for each message instead of keeping the pointer, so they follow sign-in
    // and sign-out. The shared_ptr keeps the data source alive while it is in use.
    return locator.isRegistered<MessengerRemoteDataSource>() ? locator.get<MessengerRemoteDataSource>() : nullptr;
}

// No value means that the profile is not loaded. A loaded profile without names gives an empty
// text instead, so the two cases stay apart. Empty parts are left out before joining: "Ann" with
// an empty last name gives "Ann" without a trailing space.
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

// `players` may be null; the ring is still made, and its tone player then ignores play(). The tone
// player is created by the closure when the ringer asks for one.
std::shared_ptr<IncomingCallRing> makeIncomingCallRing(engine::AudioPlayerPlugin* players, Clock& clock,
                                                       std::function<QCoro::Task<bool>()> notificationRings)
{
    return std::make_shared<IncomingCallRinger>(IncomingCallRinger::Services{
        clock, [players] { return std::make_unique<PluginTonePlayer>(players); }, std::move(notificationRings)});
}

QCoro::Task<> CallsModule::registerServices(ModuleContext& context)
{
    // The lambdas below run long after this function has returned. Capturing these two references
    // by reference binds to the objects themselves, so the locator and the clock must outlive the
    // registrations.
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    engine::PluginRegistry* plugins = context.app.plugins;
    // One ring for each signed-in frame, which owns it: it goes with the frame's widgets, before the
    // engine's players do.
    auto* players = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
    locator.registerFactory<IncomingCallRing>([&locator, &clock, players] {
        return makeIncomingCallRing(players, clock, [&locator] { return callNotificationRings(&locator); });
    });
    locator.registerLazySingleton<RoomClient>([&clock, plugins] {
        // The cameras as the system's multimedia layer lists them.
        std::function<QList<CameraDevice>()> cameras;
        // Without the plugin the function stays empty and is passed on that way. With it the
        // devices are listed anew on each call, so a camera plugged in later appears in the next
        // list.
        if (auto* webrtc = plugins ? plugins->get<engine::WebRtcPlugin>() : nullptr)
            cameras = [webrtc] {
                QList<CameraDevice> list;
                for (const engine::MediaDeviceInfo& device : webrtc->enumerateDevices())
                    if (device.kind == engine::MediaDeviceInfo::Kind::VideoInput)
                        list.append({device.id, device.label, CameraDevice::Position::Unspecified});
                return list;
            };
        return std::shared_ptr<RoomClient>(createRoomClient(clock, std::move(cameras)));
    });
    // The one door to the native audio session of calls (none on the desktop).
    if (!locator.isRegistered<CallAudioChannel>())
        locator.registerLazySingleton<CallAudioChannel>(
            [] { return std::shared_ptr<CallAudioChannel>(CallAudioChannel::desktop()); });
    locator.registerLazySingleton<CallStateService>([&locator, &clock] {
        auto calls = std::make_shared<CallStateService>(clock);
        CallStateService::BackgroundMedia media;
        // This lookup creates the room client if nobody has asked for it yet. The call state gets
        // a bare pointer, so the locator must keep the client for as long as the call state uses
        // it.
        media.client = &locator.ref<RoomClient>();
        media.joinToken = [&locator](QString roomName) { return joinToken(&locator, std::move(roomName)); };
        // The address is read when it is needed and not stored, so a changed endpoint applies to
        // the next use.
        media.mediaUrl = [&locator] { return callMediaUrl(locator.ref<EndpointService>().mediaBaseUrl()); };
        calls->setBackgroundMedia(std::move(media));
        return calls;
    });
    // Nothing above waits; this statement is what makes the body a coroutine, as the Task return
    // type requires.
    co_return;
}

void CallsModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<CallEvents>(
        [&locator] { return std::make_shared<CallEvents>(locator.ref<RealtimeSession>()); });
    // The pending call invitation, which the messenger shows as cards in its chats.
    locator.registerLazySingleton<CallInviteFeed>([&locator] {
        auto feed = std::make_shared<CallInviteFeed>();
        // Runs on the first request for the feed, so the feed is not connected to the call events
        // before somebody asks for it.
        feedCallInvites(locator.ref<CallEvents>(), *feed);
        return feed;
    });
    locator.registerLazySingleton<CallInviteBloc>([&locator] {
        auto invites = std::make_shared<CallInviteBloc>(locator.ref<CallInviteFeed>());
        // Asking for this bloc also brings up the feed and the messenger's bloc. The messenger
        // must therefore be registered for the account by the time of the first request.
        linkCallInvites(locator.ref<CallInviteFeed>(), *invites, locator.ref<MessengerBloc>());
        return invites;
    });
    // The missed calls the messenger's badges count.
    locator.registerLazySingleton<MissedCallsCount>([&locator] {
        // The counting closure shares ownership of the data source, which has no other owner.
        auto calls = std::make_shared<CallsRemoteDataSource>(locator.ref<DioClient>());
        return std::make_shared<MissedCallsCount>(MissedCallsCount{[calls] { return calls->countMissedCalls(); }});
    });
}

void CallsModule::addAccountSteps(AccountSteps& steps, ServiceLocator& locator)
{
    // A call must not outlive its account: signing out ends every line, so no microphone stays
    // live behind a minimized call.
    SignOutCleanup::Step before = std::move(steps.cleanup.endAllCalls);
    steps.cleanup.endAllCalls = [before, &locator]() -> QCoro::Task<> {
        // An error of the earlier step is kept until the call has ended, since throwing it at once
        // would skip endCall(). The wait for endCall() also has to stand outside the handler,
        // because co_await is not allowed in a catch block. If endCall() throws, its own error
        // goes out and the kept one is dropped.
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
    engine::PluginRegistry* plugins = context.plugins;
    // The factory outlives this function, so `context` is captured as a copy while the locator and
    // the clock are held by reference. The services are looked up when a page is built, not when
    // the route is registered.
    router.setPageFactory(
        QString::fromLatin1(routes::kVoice),
        [&locator, &clock, context, plugins](const RouteState& state, AppRouter& r) {
            auto dio = locator.get<DioClient>();
            auto& endpoints = locator.ref<EndpointService>();
            // Null when no profile is registered, and the closures that receive it check for that.
            // They read the profile's state when called, so a profile that finishes loading during
            // the call is picked up.
            std::shared_ptr<ProfileBloc> profile =
                locator.isRegistered<ProfileBloc>() ? context.rootHolder<ProfileBloc>(r.view()) : nullptr;
            // Filled by position, so the order must match the declaration of Services. The three
            // messenger closures have the same signature, and the compiler would not notice if the
            // invite, answered and ended entries changed places.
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
                    // With no messenger registered the message is dropped silently; the two
                    // closures below do the same.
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
            auto* players = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
            services.createTonePlayer = [players] { return std::make_unique<PluginTonePlayer>(players); };
            // Null when no channel is registered.
            services.audio = locator.isRegistered<CallAudioChannel>() ? &locator.ref<CallAudioChannel>() : nullptr;
            // The two optionals say different things. An empty outer one means that the profile is
            // not loaded, so nothing is known; an outer one holding an empty inner one means that
            // the profile is loaded and has no picture.
            services.loadedProfileAvatar = [profile]() -> std::optional<std::optional<QString>> {
                const auto* loaded = profile ? std::get_if<ProfileLoaded>(&profile->state()) : nullptr;
                if (!loaded)
                    return std::nullopt;
                return loaded->user.avatarUrl;
            };
            services.cachedProfileAvatar = [&locator]() -> std::optional<std::optional<QString>> {
                if (!locator.isRegistered<CacheService>())
                    return std::nullopt;
                const std::optional<QJsonObject> cached = locator.ref<CacheService>().getProfile();
                if (!cached)
                    return std::nullopt;
                const QJsonValue url = cached->value(QStringLiteral("avatarUrl"));
                // The conditional has the type of the inner optional, so a cached profile without
                // a text in avatarUrl answers "no picture" and not "unknown". The unknown answer
                // comes from the two returns above, for a missing cache or a missing profile.
                return url.isString() ? std::optional<QString>(url.toString()) : std::nullopt;
            };
            services.fetchOwnAvatar = [dio] { return fetchOwnAvatar(dio); };
            services.ownUserId = [&locator] { return readOwnUserId(&locator); };
            services.conversations = [dio] { return fetchConversations(dio); };
            auto* permissions = plugins ? plugins->get<engine::PermissionsPlugin>() : nullptr;
            RoomClient* rooms = &locator.ref<RoomClient>();
            services.cameraAccess = [rooms] { return rooms->cameraAccess(); };
            services.requestCameraPermission = [permissions, rooms]() -> QCoro::Task<bool> {
                // The desktop asks nobody, but a camera this user may not open is refused.
                if (rooms->cameraAccess() == CameraAccess::Refused)
                    co_return false;
                // Without a permissions plugin there is nobody to ask, and the camera counts as
                // allowed. The check for a refused camera has to come first, or this shortcut
                // would allow that one too.
                if (!permissions)
                    co_return true;
                const engine::PermissionStatus status = permissions->request(engine::Permission::Camera);
                // Limited access is enough for a call and counts as granted.
                co_return status == engine::PermissionStatus::Granted || status == engine::PermissionStatus::Limited;
            };
            services.callKit = locator.isRegistered<CallKitPlatform>() ? &locator.ref<CallKitPlatform>() : nullptr;
            services.videoEffects =
                locator.isRegistered<VideoEffectsService>() ? &locator.ref<VideoEffectsService>() : nullptr;
            services.inviteToCall = [&locator](QString conversation, QString room, std::optional<QString> invitee) {
                if (auto m = messenger(locator))
                    m->sendCallInvite(conversation, room, invitee);
            };
            // The local pointer lives in the coroutine and keeps the data source alive until the
            // result is in, even if a sign-out drops it from the locator meanwhile. With nobody
            // signed in the search finds nothing instead of failing.
            services.searchUsers = [&locator](QString query) -> QCoro::Task<std::vector<UserSearchEntity>> {
                std::shared_ptr<MessengerRemoteDataSource> m = messenger(locator);
                if (!m)
                    co_return std::vector<UserSearchEntity>{};
                std::vector<UserSearchEntity> found = co_await m->searchUsers(query);
                co_return found;
            };
            services.acceptAiTwinOffer = [&locator](QString room) {
                if (auto m = messenger(locator))
                    m->acceptAiTwinOffer(room);
            };
            services.declineAiTwinOffer = [&locator](QString room) {
                if (auto m = messenger(locator))
                    m->declineAiTwinOffer(room);
            };
            services.publicWebBaseUrl =
                QString::fromUtf8(build::kPublicWebBaseUrl.data(), qsizetype(build::kPublicWebBaseUrl.size()));
            // Called with the controller of the running call. The assistant is given a reference
            // to that controller, which must stay valid for as long as the assistant uses it.
            services.createAssistant = [&locator, &clock, plugins, dio](VoiceCallController& call) {
                // Another record filled by position. Two entries start empty, and the microphone
                // and player factories are assigned by name below. The base URL and the access
                // token are closures, so they are read afresh when the assistant asks for them.
                InCallAssistant::Services assistant{
                    clock,
                    [&locator] { return locator.ref<EndpointService>().baseUrl(); },
                    [&locator] { return readAccessToken(&locator); },
                    [dio](QString path, QueryParams query) { return getJson(dio, std::move(path), std::move(query)); },
                    {},
                    {},
                    PrivateTempFiles()};
                // The capture settings are ignored. Both sources are looked up when a microphone
                // is made, and either can be null. The port is handed over as a bare pointer, so
                // the locator's own reference has to keep it alive.
                assistant.makeMicrophone = [plugins, &locator](const InCallAssistant::CaptureSettings&) {
                    // The call's microphone after its echo canceller, noise suppressor and gain
                    // control; the recorder plugin (plain PCM) only while the call has none running.
                    auto* recorder = plugins ? plugins->get<engine::AudioRecorderPlugin>() : nullptr;
                    return makeVoiceMicrophone(
                        recorder,
                        locator.isRegistered<CallMicrophonePort>() ? locator.get<CallMicrophonePort>().get() : nullptr);
                };
                assistant.makePlayer = [plugins]() -> std::unique_ptr<ReplyPlayer> {
                    auto* players = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
                    // A missing audio plugin gives a null player here, unlike the tone player
                    // above, which exists without the plugin and stays silent.
                    return players ? std::make_unique<PluginReplyPlayer>(*players) : nullptr;
                };
                return std::make_unique<InCallAssistant>(std::move(assistant), call);
            };
            ImageCache* images = locator.isRegistered<ImageCache>() ? &locator.ref<ImageCache>() : nullptr;
            // Moves the services into the screen, so every entry must be set above this line.
            auto* screen = new VoiceCallScreen(CallRouteParams::fromLocation(state.location), std::move(services),
                                               nullptr, images);
            if (locator.isRegistered<CallMicrophonePort>()) {
                // The other captures hear this call's microphone while its room is live.
                VoiceCallController* controller = &screen->controller();
                // The connection's lambda holds the sole lasting reference to the lender. The
                // lender therefore lives exactly as long as that connection, which ends with the
                // controller.
                auto lender = std::make_shared<CallMicrophoneLender>(locator.ref<CallMicrophonePort>());
                QObject::connect(controller, &VoiceCallController::changed, controller, [controller, lender] {
                    const VoiceCallState& call = controller->state();
                    // Having a room is not enough, since the room can still be set while the call
                    // is being left. When `hangingUp` turns true and the controller reports the
                    // change, follow() gets null and the microphone is no longer lent, without
                    // waiting for the room to go.
                    const bool live = call.room && !call.connecting && !call.isLeaving && !call.hangingUp;
                    lender->follow(live ? call.room : nullptr);
                });
            }
            // Without registered call events the screen still opens, just without word from the
            // server about the call.
            if (locator.isRegistered<CallEvents>()) {
                VoiceCallController* controller = &screen->controller();
                CallEvents& events = locator.ref<CallEvents>();
                // The controller is the context object, so the connection ends with it. The events
                // object belongs to the account and can outlive this screen, and the lambda's bare
                // controller pointer would then be invalid.
                QObject::connect(&events, &CallEvents::callEnded, controller, [controller](const CallRoomEvent& event) {
                    controller->onServerCallEnded(event.roomName);
                });
                QObject::connect(&events, &CallEvents::aiTwinOffer, controller, &VoiceCallController::onAiTwinOffer);
                QObject::connect(&events, &CallEvents::aiTwinJoined, controller, &VoiceCallController::onAiTwinJoined);
                QObject::connect(&events, &CallEvents::aiTwinLeft, controller, &VoiceCallController::onAiTwinLeft);
            }
            return screen;
        });
}

ZORVA_FEATURE_MODULE(CallsModule)

}  // namespace zorva
