/*
 * Wires the assistant feature into the application: it declares the feature's storage boxes,
 * registers its run-wide and account services, and builds its two pages. Most services are created
 * on first lookup, so registration order matters less than having the dependencies in the locator
 * by then. makeAssistantScreen() gathers everything the screen needs into one Services value,
 * mostly as callbacks that ask the locator when called. Adapter classes at the top translate the
 * tools' and the screen's ports into messenger, notification and billing calls.
 */
#include "app/features/assistant/assistant_module.h"

#include "app/core/api/dio_client.h"
#include "app/core/api/token_provider.h"
#include "app/core/di/service_locator.h"
#include "app/core/files/file_opener.h"
#include "app/core/files/image_cache.h"
#include "app/core/files/plain_downloader.h"
#include "app/core/platform/call_audio_channel.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/services/update_check_service.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/async.h"
#include "app/core/voice/call_microphone_port.h"
#include "app/core/voice/plugin_voice_audio.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/assistant/data/agent_client.h"
#include "app/features/assistant/data/analyst_events.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/features/assistant/data/assistant_draft_storage.h"
#include "app/features/assistant/data/assistant_instructions_repository.h"
#include "app/features/assistant/data/assistant_screen_api.h"
#include "app/features/assistant/data/wake_word_service.h"
#include "app/features/assistant/domain/analyst_bloc.h"
#include "app/features/assistant/domain/analyst_feed.h"
#include "app/features/assistant/domain/analyst_messenger_link.h"
#include "app/features/assistant/domain/assistant_message_feed.h"
#include "app/features/assistant/presentation/agent_shell/agent_shell_home_screen.h"
#include "app/features/assistant/presentation/screen/assistant_screen.h"
#include "app/features/billing/data/voice_billing_bridge.h"
#include "app/features/billing/domain/billing_repository.h"
#include "app/features/mail/domain/mail_repository.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/notifications/notification_store.h"
#include "app/features/voice_enrollment/presentation/owner_enrollment_sheet.h"
#include "app/features/voice_enrollment/presentation/voice_enrollment_bloc.h"
#include "app/l10n/app_localizations.h"
#include "engine/plugin_registry.h"
#include "engine/plugins/audio_player/audio_player_plugin.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"
#include "engine/plugins/url_launcher/url_launcher_plugin.h"
#include "zorva/build_config.h"

#include <QPointer>
#include <stdexcept>

namespace zorva {

namespace {

// Gives null for a service that is not registered, so whoever receives the pointer must check it.
template <typename T> std::shared_ptr<T> optionalService(ServiceLocator& locator)
{
    return locator.isRegistered<T>() ? locator.get<T>() : nullptr;
}

// For services that a call cannot do without: the exception names the one that is absent.
template <typename T> T& requiredService(ServiceLocator& locator, const char* name)
{
    if (!locator.isRegistered<T>())
        throw std::runtime_error(std::string(name) + " is not registered");
    return locator.ref<T>();
}

// The messenger as the tools reach it: the account's realtime data source and state holder.
class MessengerToolsLink final : public AssistantMessengerPort {
public:
    explicit MessengerToolsLink(ServiceLocator& locator) : locator_(locator) {}

    // Answers false when no messenger is registered, unlike the other calls of this class, which
    // throw in that case.
    bool isConnected() const override
    {
        return locator_.isRegistered<MessengerRemoteDataSource>()
            && locator_.ref<MessengerRemoteDataSource>().isSocketConnected();
    }
    void sendMessage(const QString& conversationId, const QString& content,
                     const std::optional<QString>& origin) override
    {
        // The origin travels in the extra fields, and an absent origin is passed on as absent.
        SendMessageFields fields;
        fields.origin = origin;
        remote().sendMessage(conversationId, content, fields);
    }
    void reactToMessage(const QString& conversationId, const QString& messageId, const QString& emoji) override
    {
        remote().reactToMessage(conversationId, messageId, emoji);
    }
    std::optional<QString> currentUserId() const override { return bloc().state().currentUserId; }
    std::vector<MessageEntity> messages(const QString& conversationId) const override
    {
        return bloc().store().messages(conversationId);
    }
    // Deletion goes to the state holder as an event, while sending and reacting go straight to the
    // data source.
    void deleteMessage(const QString& conversationId, const QString& messageId, bool forAll) override
    {
        bloc().add(DeleteMessage{conversationId, messageId, forAll});
    }

private:
    // Looked up on every call and not cached, so the link can be built before the messenger is
    // registered and follows a later change of registration.
    MessengerRemoteDataSource& remote() const
    {
        return requiredService<MessengerRemoteDataSource>(locator_, "MessengerRemoteDataSource");
    }
    MessengerBloc& bloc() const { return requiredService<MessengerBloc>(locator_, "MessengerBloc"); }

    // Held by reference, so the locator has to outlive every copy of the tool services that holds
    // this link.
    ServiceLocator& locator_;
};

// Other applications' notifications as the tools reach them.
class DeviceNotificationsLink final : public AssistantDeviceNotificationsPort {
public:
    explicit DeviceNotificationsLink(ServiceLocator& locator) : locator_(locator) {}

    QCoro::Task<bool> isGranted() override
    {
        // The local pointer keeps the service alive while the coroutine is suspended.
        auto service = locator_.get<NotificationPermissionService>();
        const bool granted = co_await service->isGranted();
        co_return granted;
    }
    QCoro::Task<QList<OrderedJson>> recent(std::optional<QString> app, std::optional<QString> sender, int sinceMinutes,
                                           int limit) override
    {
        auto store = locator_.get<NotificationStore>();
        // The arguments arrive by value and move into a filter that lives in the coroutine frame,
        // so it stays valid until the answer is there.
        NotificationFilter filter{std::move(app), std::move(sender), sinceMinutes, limit};
        const QList<CapturedNotification> found = co_await store->recent(filter);
        QList<OrderedJson> items;
        for (const CapturedNotification& n : found)
            items.append(n.toToolJson());
        co_return items;
    }
    // `key` and `text` are taken by value because a coroutine may still read them after its caller
    // has gone on.
    QCoro::Task<> reply(QString key, QString text) override
    {
        auto store = locator_.get<NotificationStore>();
        co_await store->replyOnKey(key, text);
    }

private:
    ServiceLocator& locator_;
};

}  // namespace

// Collects what the assistant's tools work with. The optional services are looked up once, here,
// so one registered later is not seen by this value; the messenger and notification links do their
// lookups per call. Everything except the messenger link and the clock may be null.
AssistantToolServices assistantToolServices(ServiceLocator& locator, Clock& clock)
{
    AssistantToolServices services;
    services.dio = optionalService<DioClient>(locator);
    services.secure = optionalService<SecureStorageService>(locator);
    services.billing = optionalService<BillingRepository>(locator);
    services.updates = optionalService<UpdateCheckService>(locator);
    services.agent = optionalService<AgentClient>(locator);
    services.messenger = std::make_shared<MessengerToolsLink>(locator);
    // Both are needed: isGranted() asks the permission service, while recent() and reply() use the
    // store.
    if (locator.isRegistered<NotificationStore>() && locator.isRegistered<NotificationPermissionService>())
        services.notifications = std::make_shared<DeviceNotificationsLink>(locator);
    // A plain pointer, so the clock must outlive the returned value.
    services.clock = &clock;
    return services;
}

namespace {

// The billing bridge of the wallet as the screen uses it.
class BridgeBilling final : public VoiceBillingPort {
public:
    explicit BridgeBilling(std::shared_ptr<VoiceBillingBridge> bridge) : bridge_(std::move(bridge)) {}

    QCoro::Task<> start() override
    {
        // The coroutine holds its own reference, so the bridge survives even if this adapter is
        // destroyed during the wait. stop() and dispose() do the same.
        std::shared_ptr<VoiceBillingBridge> bridge = bridge_;
        co_await bridge->start();
    }
    std::optional<QString> billingSessionId() const override { return bridge_->billingSessionId(); }
    QCoro::Task<> stop(std::int64_t durationSec) override
    {
        std::shared_ptr<VoiceBillingBridge> bridge = bridge_;
        co_await bridge->stop(durationSec);
    }
    QCoro::Task<> dispose() override
    {
        std::shared_ptr<VoiceBillingBridge> bridge = bridge_;
        // Cut before the bridge is disposed, so a termination reported during disposal no longer
        // reaches the handler.
        QObject::disconnect(forwarding_);
        co_await bridge->dispose();
    }
    void setOnTerminated(OnTerminated handler) override
    {
        // At most one handler is connected: a new one replaces the old, and an empty one just
        // removes it.
        QObject::disconnect(forwarding_);
        // The bridge is also the context object, so the connection ends with the bridge and not
        // with this adapter.
        if (handler)
            forwarding_ = QObject::connect(bridge_.get(), &VoiceBillingBridge::terminated, bridge_.get(), handler);
    }

private:
    std::shared_ptr<VoiceBillingBridge> bridge_;
    QMetaObject::Connection forwarding_;
};

// The owner-voice check: a new enrolment holder asked once; without an owner voice, the recording
// sheet over the screen, which cannot be dismissed from outside. A check that fails lets the
// session go on without it.
QCoro::Task<OwnerVoice> ensureOwnerEnrolled(ServiceLocator& locator, engine::PluginRegistry* plugins, Clock& clock,
                                            QPointer<QWidget> anchor)
{
    // Without an enrolment service there is nothing to check, and the session may start.
    if (!locator.isRegistered<VoiceEnrollmentBloc>())
        co_return OwnerVoice::ready;
    std::shared_ptr<VoiceEnrollmentBloc> bloc = locator.get<VoiceEnrollmentBloc>();
    // Carries the outcome of the check: 1 for an enrolled owner, 0 for none, -1 for a failed
    // check.
    Completer<int> answered;
    auto settle = [bloc, answered]() mutable {
        // Other states, such as one for a check still running, match no branch and leave the wait
        // open.
        const VoiceEnrollmentState& state = bloc->state();
        if (std::holds_alternative<EnrollmentEnrolled>(state))
            answered.complete(1);
        else if (std::holds_alternative<EnrollmentNotEnrolled>(state))
            answered.complete(0);
        else if (std::holds_alternative<EnrollmentFailed>(state))
            answered.complete(-1);
    };
    // Connected before the check is added, so the answer is not missed even if it comes at once.
    QMetaObject::Connection watching =
        QObject::connect(bloc.get(), &BlocBase::stateChanged, bloc.get(), [settle]() mutable { settle(); });
    bloc->add(EnrollmentCheck{});
    const int answer = co_await answered.wait();
    // The connected lambda owns a pointer to the holder it is connected to, so leaving it in place
    // would keep the holder alive through itself.
    QObject::disconnect(watching);
    // Enrolled and failed both let the session go on. The anchor is tested after the wait because
    // the screen may have closed in the meantime, and then there is nothing to put a sheet over.
    if (answer != 0 || !anchor) {
        bloc->close();
        co_return OwnerVoice::ready;
    }
    OwnerEnrollmentSheet::Services sheetServices;
    // Stays null when there is no plugin registry.
    sheetServices.recorder = plugins ? plugins->get<engine::AudioRecorderPlugin>() : nullptr;
    sheetServices.clock = &clock;
    auto* content = new OwnerEnrollmentSheet(*bloc, sheetServices);
    BottomSheet::Options options;
    options.dismissible = false;
    BottomSheet* sheet = BottomSheet::show(anchor, content, options);
    // The wait covers the whole time the sheet is open. Its value is dropped, so the caller hears
    // sampleRequested whatever the sheet closed with.
    QCoro::Task<QVariant> closing = sheet->result();
    co_await std::move(closing);
    bloc->close();
    co_return OwnerVoice::sampleRequested;
}

// What the screen keeps for its file cards.
// What the screen keeps for itself: its file cards' downloader and opener, and the thread's client
// where the locator holds none.
struct FileServices : QObject {
    // The feed gets the address of this member, so the object must stay in place for as long as
    // the screen uses it.
    PlainDownloader downloader;
    std::unique_ptr<FileOpener> opener;
    // Owned here because the controller receives only a plain pointer.
    std::shared_ptr<AssistantChatApi> chatApi;
};

}  // namespace

// Builds the screen in a fixed order: first the services and callbacks, then the screen, then the
// anchor that the callbacks use to find it. DioClient must already be registered. The locator and
// the clock are captured by reference and must outlive the screen, while most other services are
// optional and leave a null pointer, an empty callback or a fallback.
QWidget* makeAssistantScreen(RouteContext& context, std::shared_ptr<AssistantConnectNotifier> connectNotifier)
{
    ServiceLocator& locator = context.locator;
    engine::PluginRegistry* plugins = context.plugins;
    Clock& clock = context.clock;

    AssistantScreen::Services services;
    AssistantScreenServices& c = services.controller;
    c.clock = &clock;
    c.api = std::make_shared<AssistantScreenApi>(locator.ref<DioClient>());
    c.connectNotifier = std::move(connectNotifier);
    // The lookup happens per call, so a token provider registered after the screen was built is
    // found. Having none reads as having no token.
    c.accessToken = [&locator]() -> QCoro::Task<std::optional<QString>> {
        if (!locator.isRegistered<TokenProvider>())
            co_return std::nullopt;
        std::optional<QString> token = co_await locator.ref<TokenProvider>().accessToken();
        co_return token;
    };
    // Throws instead of returning null, so a session without billing cannot be mistaken for one
    // that has it.
    c.makeBilling = [&locator]() -> std::unique_ptr<VoiceBillingPort> {
        if (!locator.isRegistered<VoiceBillingBridge>())
            throw std::runtime_error("billing unavailable");
        return std::make_unique<BridgeBilling>(locator.get<VoiceBillingBridge>());
    };
    // Has no parent until the screen exists; setParent() near the end hands it over.
    auto* files = new FileServices;
    // Prefers the shared client and makes a private one only when none is registered. Either way
    // files->chatApi keeps it alive behind the plain pointer below.
    if (locator.isRegistered<AssistantChatApi>())
        files->chatApi = locator.get<AssistantChatApi>();
    else
        files->chatApi = std::make_shared<AssistantChatApi>(locator.ref<DioClient>());
    c.chatApi = files->chatApi.get();
    // The locator keeps ownership of these optional services, so the registration must last as
    // long as the screen.
    c.instructions = locator.isRegistered<AssistantInstructionsRepository>()
        ? &locator.ref<AssistantInstructionsRepository>()
        : nullptr;
    c.messages = locator.isRegistered<AssistantMessageFeed>() ? &locator.ref<AssistantMessageFeed>() : nullptr;
    c.getMessages = [&locator](QString conversationId, std::optional<QString> cursor) -> QCoro::Task<QJsonObject> {
        QJsonObject page =
            co_await locator.ref<MessengerRemoteDataSource>().getMessages(conversationId, std::move(cursor));
        co_return page;
    };
    // Without a messenger the invitation is silently dropped, whereas sendFileMessage below
    // throws, so its caller learns that the file was not sent.
    c.sendCallInvite = [&locator](QString conversationId, QString roomName) {
        if (locator.isRegistered<MessengerRemoteDataSource>())
            locator.ref<MessengerRemoteDataSource>().sendCallInvite(conversationId, roomName);
    };
    c.sendFileMessage = [&locator](QString conversationId, QString content, MessageAttachment file) {
        if (!locator.isRegistered<MessengerRemoteDataSource>())
            throw std::runtime_error("messenger unavailable");
        SendMessageFields fields;
        // The file is moved into the fields and sent with the message, so text and attachment
        // leave in one call.
        fields.attachment = std::move(file);
        locator.ref<MessengerRemoteDataSource>().sendMessage(conversationId, content, fields);
    };
    // Without a mail service the count is 0, the same as an empty inbox.
    c.unreadMailCount = [&locator]() -> QCoro::Task<std::int64_t> {
        if (!locator.isRegistered<IMailRepository>())
            co_return 0;
        std::shared_ptr<IMailRepository> mail = locator.get<IMailRepository>();
        const std::int64_t count = co_await mail->getUnreadCount();
        co_return count;
    };
    // Without the service both callbacks stay empty. With it, each holds a share of the service
    // and so keeps it alive.
    if (locator.isRegistered<WakeWordService>()) {
        std::shared_ptr<WakeWordService> wake = locator.get<WakeWordService>();
        c.pauseWakeWord = [wake] { wake->pause(); };
        c.resumeWakeWord = [wake] { wake->resume(); };
    }
    // During a call, the call's microphone after its echo canceller.
    c.makeMicrophone = [plugins, &locator]() -> std::unique_ptr<PcmMicrophone> {
        // Both sources are looked up when a microphone is made, so a call port registered after
        // the screen was built is taken into account. Either of them may be null.
        auto* recorder = plugins ? plugins->get<engine::AudioRecorderPlugin>() : nullptr;
        return makeVoiceMicrophone(
            recorder, locator.isRegistered<CallMicrophonePort>() ? locator.get<CallMicrophonePort>().get() : nullptr);
    };
    c.makePlayer = [plugins]() -> std::unique_ptr<ReplyPlayer> {
        auto* players = plugins ? plugins->get<engine::AudioPlayerPlugin>() : nullptr;
        // No audio plugin gives a null player, which the receiver has to expect.
        return players ? std::make_unique<PluginReplyPlayer>(*players) : nullptr;
    };
    // The desktop has no native speaker route; the request fails and the failure is ignored.
    std::shared_ptr<CallAudioChannel> audio = locator.isRegistered<CallAudioChannel>()
        ? locator.get<CallAudioChannel>()
        : std::shared_ptr<CallAudioChannel>(CallAudioChannel::desktop());
    // The callback shares ownership, since a channel made by the fallback above is held nowhere
    // else. The request runs detached, so the caller does not wait for the switch.
    c.setSpeakerphone = [audio](bool on) {
        startDetached(audio->setSpeaker(on), QStringLiteral("[Assistant] setSpeaker"));
    };
    c.tools = assistantToolServices(locator, clock);
    // The length is passed along with the pointer, so the conversion does not depend on a
    // terminating zero.
    c.voiceBaseUrl =
        QUrl(QString::fromUtf8(build::kPublicWebBaseUrl.data(), qsizetype(build::kPublicWebBaseUrl.size())));

    services.drafts = locator.isRegistered<AssistantDraftStorage>() ? &locator.ref<AssistantDraftStorage>() : nullptr;
    auto* launcher = plugins ? plugins->get<engine::UrlLauncherPlugin>() : nullptr;
    // A null launcher makes the call return false, the same answer as a launch that failed.
    services.feed.launch = [launcher](const QUrl& url) { return launcher && launcher->launch(url); };
    auto* dialogs = plugins ? plugins->get<engine::FileDialogsPlugin>() : nullptr;
    services.pickFile = [dialogs]() -> QCoro::Task<QString> {
        // No dialog plugin gives an empty path, just as a cancelled dialog does, so the caller has
        // one case to handle.
        if (!dialogs)
            co_return QString();
        // Turns the dialog's callback into something to await. The lambda's copy shares its state
        // with this one, so completing the copy wakes the coroutine.
        Completer<QStringList> chosen;
        dialogs->openFiles(engine::FileDialogOptions{},
                           [chosen](QStringList paths) mutable { chosen.complete(paths); });
        const QStringList paths = co_await chosen.wait();
        // If several paths come back, the first is taken and the others are ignored.
        co_return paths.isEmpty() ? QString() : paths.first();
    };
    services.setLocale = context.setLocale;
    services.setThemeMode = context.setThemeMode;
    services.images = locator.isRegistered<ImageCache>() ? &locator.ref<ImageCache>() : nullptr;

    // The screen's questions and sheets stand over the screen, known once it exists.
    auto anchor = std::make_shared<QPointer<QWidget>>();
    // The closure shares the holder and reads it when called. At this point it is still empty; it
    // is filled after the screen is built and turns null by itself when the screen is destroyed.
    c.ensureOwnerEnrolled = [&locator, plugins, &clock, anchor](QObject*) {
        return ensureOwnerEnrolled(locator, plugins, clock, *anchor);
    };
    files->opener =
        std::make_unique<FileOpener>([launcher](const QUrl& url) { return launcher && launcher->launch(url); },
                                     [anchor](QString fileName) -> QCoro::Task<bool> {
                                         // Copied into the coroutine before any wait, from the
                                         // holder that the closure shares.
                                         QPointer<QWidget> over = *anchor;
                                         // With no screen to ask on, the answer is no.
                                         if (!over)
                                             co_return false;
                                         const AppLocalizations* t = AppLocalizations::of(over);
                                         ConfirmationDialog::Spec spec;
                                         // Without localizations above the screen the English
                                         // texts are used, and the message is then the bare file
                                         // name.
                                         spec.title =
                                             t ? t->chatRunnableFileTitle() : QStringLiteral("Open this file?");
                                         spec.message = t ? t->chatRunnableFileMessage(fileName) : fileName;
                                         spec.confirmLabel = t ? t->chatRunnableFileOpen() : QStringLiteral("Open");
                                         spec.cancelLabel = t ? t->cancel() : QStringLiteral("Cancel");
                                         spec.destructive = true;
                                         // The specification lives in the coroutine frame and so
                                         // stays valid while the question is open.
                                         const bool yes = co_await ConfirmationDialog::ask(over, spec);
                                         co_return yes;
                                     });
    // The feed borrows the downloader and the opener by plain pointer; `files` owns them.
    services.feed.files.downloader = &files->downloader;
    services.feed.files.opener = files->opener.get();
    services.feed.files.tempRoot = PrivateTempFiles().root();
    c.tempFiles = PrivateTempFiles();

    // The services are moved in here, so every callback and pointer must be set before this line.
    auto* screen = new AssistantScreen(std::move(services), nullptr);
    *anchor = screen;
    // Child objects are deleted after the screen's own members, so the borrowed pointers stay
    // valid while those members are torn down.
    files->setParent(screen);
    return screen;
}

QList<FeatureModule::DeclaredBox> AssistantModule::boxes() const
{
    // The draft and instruction factories in registerServices() open their boxes under these same
    // name constants, so both places have to change together.
    BoxOptions texts;
    texts.values = BoxValues::Text;
    // The wake-phrase box holds values of any type; its service opens it itself.
    return {{QLatin1String(AssistantDraftStorage::kBoxName), texts, true},
            {QLatin1String(AssistantInstructionsRepository::kBoxName), texts, true},
            {QLatin1String(WakeWordService::kBoxName), BoxOptions{}}};
}

// Registers what does not depend on an account. The factories capture the locator and the clock by
// reference and run later, so both must outlive the registrations. `context` is a reference too
// and must stay valid until the task has finished.
QCoro::Task<> AssistantModule::registerServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    Clock& clock = context.clock;
    BoxStore& boxes = locator.ref<BoxStore>();
    // Awaited before the service is built on the same store in the next step.
    co_await WakeWordService::initBox(boxes);
    // The wake-word service is built right away, while the others wait for their first lookup.
    locator.registerSingleton<WakeWordService>(std::make_shared<WakeWordService>(boxes, clock));
    // The box is fetched inside the factory, so it has to be open by the first lookup and not yet
    // at registration.
    locator.registerLazySingleton<AssistantDraftStorage>([&locator] {
        return std::make_shared<AssistantDraftStorage>(
            locator.ref<BoxStore>().openedBox(QLatin1String(AssistantDraftStorage::kBoxName)));
    });
    // makeAssistantScreen() uses this shared client when it finds it, so its private fallback is
    // not needed then.
    locator.registerLazySingleton<AssistantChatApi>(
        [&locator] { return std::make_shared<AssistantChatApi>(locator.ref<DioClient>()); });
    // The templates are per language, not per account: one repository for the run.
    locator.registerLazySingleton<AssistantInstructionsRepository>([&locator, &clock] {
        return std::make_shared<AssistantInstructionsRepository>(
            locator.ref<DioClient>(),
            locator.ref<BoxStore>().openedBox(QLatin1String(AssistantInstructionsRepository::kBoxName)), clock);
    });
    // The agent sees the transport's own failures, so it goes through the underlying client.
    locator.registerLazySingleton<AgentClient>(
        [&locator] { return std::make_shared<AgentClient>(locator.ref<DioClient>().rawClient()); });
}

// Registers the services that hang on the account's realtime session and messenger. Nothing is
// connected at this point: each factory resolves its sources when its service is first asked for.
void AssistantModule::registerAccountServices(ModuleContext& context)
{
    ServiceLocator& locator = context.locator;
    locator.registerLazySingleton<AnalystEvents>(
        [&locator] { return std::make_shared<AnalystEvents>(locator.ref<RealtimeSession>()); });
    locator.registerLazySingleton<AssistantMessageFeed>([&locator] {
        auto feed = std::make_shared<AssistantMessageFeed>();
        // The connection is made on the first lookup, so messages that arrived earlier are not
        // replayed. The feed is the context object, and the connection ends when the feed is
        // destroyed.
        QObject::connect(&locator.ref<MessengerRemoteDataSource>(), &MessengerRemoteDataSource::messageStream,
                         feed.get(), &AssistantMessageFeed::messageReceived);
        return feed;
    });
    // The analyst bot's stream follows the messenger's holder from the signed-in frame on.
    locator.registerLazySingleton<AnalystFeed>([&locator] {
        auto feed = std::make_shared<AnalystFeed>();
        // Both sources are attached before the feed is handed out, so its first user does not get
        // a half-connected one.
        feedAnalyst(locator.ref<AnalystEvents>(), *feed);
        linkAnalystFeed(*feed, locator.ref<MessengerBloc>());
        return feed;
    });
    // The first lookup of this holder also creates the feed and, through it, the event source.
    locator.registerLazySingleton<AnalystBloc>(
        [&locator] { return std::make_shared<AnalystBloc>(locator.ref<AnalystFeed>()); });
}

// One notifier for the module's whole life, shared with every assistant page, so it carries over
// when the page is built anew.
AssistantModule::AssistantModule() : connectNotifier_(std::make_shared<AssistantConnectNotifier>()) {}

AssistantModule::~AssistantModule() = default;

void AssistantModule::registerRoutes(AppRouter& router, RouteContext& context)
{
    // The factory runs on a later navigation, so it keeps its own copy of the context. It is
    // mutable because makeAssistantScreen() takes that copy by non-const reference.
    router.setPageFactory(QString::fromLatin1(routes::kAssistant),
                          [context, notifier = connectNotifier_](const RouteState&, AppRouter&) mutable {
                              return makeAssistantScreen(context, notifier);
                          });
    // Captures just the addresses of the locator and the clock, which must outlive the router's
    // use of this factory.
    router.setPageFactory(
        QString::fromLatin1(routes::kAgentShell),
        [locator = &context.locator, clock = &context.clock](const RouteState&, AppRouter&) {
            AgentShellServices services;
            // Looked up without a check, so registerServices() must have run before this page is
            // first opened.
            services.agent = locator->get<AgentClient>();
            services.clock = clock;
            // Without the permission service both callbacks stay empty, and the page has to cope
            // with that.
            if (locator->isRegistered<NotificationPermissionService>()) {
                auto permission = locator->get<NotificationPermissionService>();
                // The callback keeps the permission service alive for as long as the page holds
                // it.
                services.isNotificationAccessGranted = [permission] { return permission->isGranted(); };
                services.openNotificationAccessSettings = [permission] { return permission->openSettings(); };
            }
            return new AgentShellHomeScreen(std::move(services));
        });
}

ZORVA_FEATURE_MODULE(AssistantModule)

}  // namespace zorva
