/*
 * Carries one assistant call from tap to hang-up and keeps a text chat beside it. connectSession()
 * checks the microphone, then reads the token and profile, checks the owner's voice, starts
 * billing and opens a socket; the session reports back through opened(), closed(), failed() and
 * the transcript handlers. The view learns of changes by changed() and transcriptChanged(), and is
 * called directly for questions, notices and navigation. endCall() and cleanup() take a session
 * down, while switching_ lets a mode change replace the socket under the same billing. Coroutines
 * that touch members after a co_await first check a QPointer, as the controller may be gone.
 */
#include "app/features/assistant/presentation/screen/assistant_screen_controller.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/url_escape.h"
#include "app/core/voice/realtime_voice_session.h"
#include "app/features/assistant/data/assistant_chat_api.h"
#include "app/features/assistant/data/assistant_instructions_repository.h"
#include "app/features/assistant/data/assistant_screen_api.h"
#include "app/features/assistant/data/assistant_voice_config.h"
#include "app/features/assistant/domain/assistant_chat_logger.h"
#include "app/features/assistant/domain/assistant_message_feed.h"
#include "app/features/assistant/domain/assistant_system_prompt.h"
#include "app/features/assistant/domain/assistant_tool_catalogue.h"
#include "app/features/assistant/domain/assistant_voice_texts.h"
#include "app/features/assistant/presentation/assistant_chat_bloc.h"
#include "app/features/assistant/presentation/chat/assistant_action_title.h"
#include "app/l10n/app_localizations.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace zorva {

Q_LOGGING_CATEGORY(lcAssistantScreen, "zorva.assistant.screen")

namespace {

// Cuts at the first colon only: "a:b:c" gives "b:c", and a key without a colon comes back whole.
// The chat log is keyed by this short form, the transcript by the full key.
QString bareId(const QString& key)
{
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    return colon < 0 ? key : key.mid(colon + 1);
}

// Blank text counts as an empty object, so a tool called without arguments is no error. Malformed
// JSON, or valid JSON of another kind such as "[1]", throws, and the callers catch it.
QJsonObject parseObject(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("arguments are not a JSON object");
    return document.object();
}

// A missing key, a value that is not a string and an empty string all give nullopt; "EN" gives
// "en".
std::optional<QString> lowerOrNone(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString().toLower();
}

QString modeName(AssistantScreenController::Mode mode)
{
    return mode == AssistantScreenController::Mode::translator ? QStringLiteral("translator")
                                                               : QStringLiteral("normal");
}

// The text goes through QJsonDocument so that quotes and line breaks in an exception's message are
// escaped and the output stays valid JSON.
QString errorOutput(const QString& text)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact));
}

}  // namespace

// clock_ is bound from the services_ member, because the parameter has already been moved from;
// this relies on services_ being declared ahead of clock_ in the class. services.clock must not be
// null.
AssistantScreenController::AssistantScreenController(AssistantScreenServices services, AssistantScreenView& view,
                                                     QObject* parent)
    : QObject(parent), services_(std::move(services)), view_(view), clock_(*services_.clock)
{
    // The callbacks below are handed to objects and coroutines that may still run after the
    // controller is destroyed, so they hold this QPointer and test it instead of capturing a bare
    // this.
    QPointer<AssistantScreenController> self(this);

    AssistantChatApi* api = services_.chatApi;
    // The sender captures the API pointer by value and nothing of the controller, so the flush
    // started in the destructor does not reach back into it. Without an API the entries are
    // dropped.
    logger_ = std::make_unique<AssistantChatLogger>(
        [api](std::vector<OrderedJson> entries) -> QCoro::Task<> {
            if (api)
                co_await api->logEntries(std::move(entries));
        },
        clock_);

    AssistantSessionHooks hooks;
    hooks.endSession = [self]() -> QCoro::Task<QString> {
        if (!self)
            co_return QStringLiteral("{\"status\":\"ending\"}");
        QString answer = co_await self->endSessionHook();
        co_return answer;
    };
    // Both fields feed the system prompt, which is composed anew whenever it is asked for, so a
    // name learned in mid-session shows up in the next prompt.
    hooks.onPreferredName = [self](const QString& name) {
        if (!self)
            return;
        self->formOfAddress_ = name;
        self->preferred_ = true;
    };
    hooks.onThemeChanged = [self](const QString& mode) {
        if (self)
            self->view_.setThemeMode(mode);
    };
    hooks.onLanguageChanged = [self](const QString& code) {
        if (self)
            self->view_.setLocale(code);
    };
    hooks.currentLanguage = [self] { return self ? self->uiLanguage() : QStringLiteral("ru"); };
    hooks.getAgentConversationId = [self]() -> std::optional<QString> {
        return self ? self->agentConversationId_ : std::nullopt;
    };
    hooks.setAgentConversationId = [self](const QString& id) {
        if (self)
            self->agentConversationId_ = id;
    };
    AssistantChatLogger* logger = logger_.get();
    executor_ = std::make_unique<AssistantToolsExecutor>(
        services_.tools, std::move(hooks),
        [self, logger](const AssistantAction& action) {
            // The raw logger pointer is used only after self is tested: the controller owns the
            // logger, so the one is valid only while the other lives.
            if (self)
                logger->addAction(action.toJson(), assistantActionTitle(action, self->view_.languageCode()));
        },
        [self](AssistantConfirmation confirmation) -> QCoro::Task<bool> {
            // A question that can no longer be shown counts as declined, so the action behind it
            // does not go ahead.
            if (!self)
                co_return false;
            const bool yes = co_await self->confirm(std::move(confirmation));
            co_return yes;
        });

    AssistantMessageFeed* feed = services_.messages;
    // Without a shared feed the chat gets a private one, so the reference passed to it is valid.
    // opened() subscribes only to the shared feed, so no message from a private one is announced
    // by voice.
    if (!feed) {
        ownFeed_ = std::make_unique<AssistantMessageFeed>();
        feed = ownFeed_.get();
    }
    // The prompt is passed as a callback and not as text, so that language, name and server prompt
    // are read when the chat needs them, not when the controller is built.
    chat_ = std::make_unique<AssistantChatBloc>(
        *api, *executor_, [self] { return self ? self->systemPrompt(self->uiLanguage()) : QString(); },
        [self](QString conversationId, std::optional<QString> cursor) -> QCoro::Task<AssistantHistoryPage> {
            if (!self)
                co_return AssistantHistoryPage{};
            AssistantHistoryPage page = co_await self->loadChatHistory(std::move(conversationId), std::move(cursor));
            co_return page;
        },
        *feed);
    chat_->add(AssistantChatStarted{});

    microphone_ = services_.makeMicrophone ? services_.makeMicrophone() : nullptr;
    if (!microphone_)
        microphone_ = std::make_unique<MissingMicrophone>();
    // With no microphone the screen starts in the text chat with the reason already set; opened()
    // clears that reason once a voice session does connect.
    if (!microphone_->isAvailable()) {
        voiceUnavailable_ = VoiceUnavailable::noMicrophone;
        textChat_ = true;
    }
    player_ = services_.makePlayer ? services_.makePlayer() : nullptr;
    if (!player_)
        player_ = std::make_unique<MissingPlayer>();

    if (services_.connectNotifier)
        connect(services_.connectNotifier.get(), &AssistantConnectNotifier::changed, this,
                &AssistantScreenController::onWakeWordTrigger);

    // The first count is read at once, so that it does not have to wait for the first tick of the
    // timer below.
    startDetached(refreshMailUnread(), QStringLiteral("[Assistant] mail unread"));
    mailTimer_ = clock_.startTimer(std::chrono::duration_cast<std::chrono::milliseconds>(kMailRefresh), true, [self] {
        if (self)
            startDetached(self->refreshMailUnread(), QStringLiteral("[Assistant] mail unread"));
    });
}

// The order matters. Timers stop first so that none fires into a half-destroyed object, and the
// log is flushed while the logger exists. Open questions are declined before the session goes,
// which lets coroutines waiting on them finish. Sessions hold references to the microphone, player
// and clock, so they are destroyed here by hand and not left to the order of the members.
AssistantScreenController::~AssistantScreenController()
{
    mailTimer_.reset();
    endTimer_.reset();
    startDetached(logger_->flushNow(), QStringLiteral("[Assistant] chat log"));
    chat_->close();
    if (services_.connectNotifier)
        disconnect(services_.connectNotifier.get(), nullptr, this, nullptr);
    view_.declinePendingConfirmations();
    cleanup();
    session_.reset();
    retired_.clear();
    player_->stop();
}

// Handles a wake phrase that was noted before the page was up; phrases heard later arrive through
// onWakeWordTrigger(). Both act only in the idle state.
void AssistantScreenController::firstFrame()
{
    startDetached(refreshServerPrompt(), QStringLiteral("[Assistant] server prompt"));
    // A paid session and the microphone start on the user's tap (or the wake phrase), never
    // because the page was opened: a link can open it.
    if (services_.connectNotifier && services_.connectNotifier->takeAutoConnect()) {
        qCDebug(lcAssistantScreen).noquote() << "[WakeWord] Auto-connecting assistant...";
        if (callState_ == CallState::idle) {
            qCDebug(lcAssistantScreen).noquote() << "[WakeWord] Calling _connect()";
            connectSession();
        }
    }
}

void AssistantScreenController::onWakeWordTrigger()
{
    if (callState_ != CallState::idle)
        return;
    qCDebug(lcAssistantScreen).noquote() << "[WakeWord] connectNotifier triggered → _connect()";
    connectSession();
}

// Reduces a locale to its language: "pt_BR" gives "pt" and "zh-Hans-CN" gives "zh". An empty code
// falls back to "en".
QString AssistantScreenController::uiLanguage() const
{
    const QString code = view_.languageCode();
    return code.isEmpty() ? QStringLiteral("en") : code.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
}

bool AssistantScreenController::isSpeaking() const { return speaking_; }
bool AssistantScreenController::isMuted() const { return muted_; }
bool AssistantScreenController::isSpeakerOn() const { return speakerOn_; }

// Emits changed() even when the state stays the same. connectSession() and openTextChat() rely on
// this: they may go from idle to idle with only textChat_ or the error text altered.
void AssistantScreenController::setCallState(CallState state)
{
    callState_ = state;
    emit changed();
}

// The text is stored first because setCallState() emits at once, and a listener drawing the error
// view reads it then.
void AssistantScreenController::fail(const QString& error)
{
    errorText_ = error;
    setCallState(CallState::error);
}

// ---- Connecting ----

void AssistantScreenController::connectSession()
{
    // A call can start from idle or from the error state, so this serves as retry too.
    // connectAsync() sets the connecting state before it first suspends, so a second tap stops
    // here.
    if (callState_ == CallState::connecting || callState_ == CallState::connected)
        return;
    // Nothing is paid for a session that could not hear the user.
    if (!microphone_->isAvailable()) {
        // Missing hardware is not treated as an error: the screen goes to idle with the text chat
        // open and keeps the reason for it.
        voiceUnavailable_ = VoiceUnavailable::noMicrophone;
        textChat_ = true;
        errorText_.clear();
        setCallState(CallState::idle);
        return;
    }
    startDetached(connectAsync(), QStringLiteral("[Assistant] connect"));
}

// Ignored while a call is connecting or connected. From the error state it clears the message and
// returns to idle, where textChat_ selects the thread.
void AssistantScreenController::openTextChat()
{
    if (callState_ == CallState::connecting || callState_ == CallState::connected)
        return;
    textChat_ = true;
    errorText_.clear();
    setCallState(CallState::idle);
}

// Runs the steps in order, each needing the one before: token, profile, owner's voice, billing,
// socket. It ends with the socket being opened, not with a connected call; opened() or failed()
// decides that later. An exception on the way ends in the error state with its message as text.
QCoro::Task<> AssistantScreenController::connectAsync()
{
    QPointer<AssistantScreenController> self(this);
    // A call placed by an earlier session must not keep this one's server close from ending it.
    navigatingToCall_ = false;
    errorText_.clear();
    speaking_ = false;
    // A new session starts without the agent conversation of the last one; the executor's hook
    // stores a new id when there is one. switchMode() does not come through here, so a mode change
    // keeps the id.
    agentConversationId_.reset();
    setCallState(CallState::connecting);
    try {
        QCoro::Task<QString> reading = storedToken();
        const QString token = co_await reading;
        if (!self)
            co_return;

        co_await readProfile();
        if (!self)
            co_return;

        // The owner-voice check comes before anything is paid for. When it had to ask the user for
        // a voice sample, the session waits for another tap: closing the sheet is no request to
        // open the microphone.
        if (services_.ensureOwnerEnrolled) {
            OwnerVoice owner = OwnerVoice::ready;
            try {
                QCoro::Task<OwnerVoice> checking = services_.ensureOwnerEnrolled(this);
                owner = co_await std::move(checking);
            } catch (const std::exception& error) {
                qCDebug(lcAssistantScreen).noquote() << "[Assistant] owner check failed:" << error.what();
            }
            if (!self)
                co_return;
            if (owner == OwnerVoice::sampleRequested) {
                setCallState(CallState::idle);
                co_return;
            }
        }

        if (!services_.makeBilling)
            throw std::runtime_error("billing unavailable");
        // Held in a local pointer until start() has succeeded. billing_ is set only afterwards, so
        // releaseBilling() has nothing to stop when the start throws.
        std::shared_ptr<VoiceBillingPort> billing(services_.makeBilling());
        co_await billing->start();
        // The controller went away while billing was starting. Nobody else holds this billing
        // session, so it is closed here, with zero seconds because no socket was opened.
        if (!self) {
            co_await billing->stop(0);
            co_await billing->dispose();
            co_return;
        }
        billing_ = billing;
        // Counting starts once billing has started, before the socket opens, so the reported
        // seconds include the time spent connecting. The clock is monotonic, so a change of the
        // system time does not alter the duration.
        sessionStartMs_ = clock_.monotonicMs();
        billing_->setOnTerminated([self](const AiSessionTerminatedEvent& event) {
            if (self)
                self->onSessionTerminated(event);
        });
        if (callState_ != CallState::connecting)
            co_return;
        openSocket(token);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        // Billing may already run when a later step throws. With no session yet, cleanup() goes
        // straight to the release methods and closes it before the error is shown.
        cleanup();
        fail(QString::fromUtf8(error.what()));
    }
}

// Reads how the user is to be addressed. It is optional: a missing API or a failed read leaves the
// earlier values in place and the connection goes on.
QCoro::Task<> AssistantScreenController::readProfile()
{
    if (!services_.api)
        co_return;
    QPointer<AssistantScreenController> self(this);
    try {
        QCoro::Task<QJsonObject> reading = services_.api->profile();
        const QJsonObject profile = co_await reading;
        if (!self)
            co_return;
        const QString assistantName = profile.value(QStringLiteral("assistantName")).toString().trimmed();
        const QString firstName = profile.value(QStringLiteral("firstName")).toString().trimmed();
        // A non-blank assistantName wins and is marked as preferred. Otherwise the first name is
        // used without that mark, and a blank one gives nullopt, so the prompt is composed without
        // a name.
        if (!assistantName.isEmpty()) {
            formOfAddress_ = assistantName;
            preferred_ = true;
        } else {
            formOfAddress_ = firstName.isEmpty() ? std::nullopt : std::optional<QString>(firstName);
            preferred_ = false;
        }
    } catch (const std::exception& error) {
        qCDebug(lcAssistantScreen).noquote() << "[Assistant] profile read failed:" << error.what();
    }
}

// Throws when there is no token source, no token or an empty one. Both callers, connectAsync() and
// switchMode(), turn the exception into the error state.
QCoro::Task<QString> AssistantScreenController::storedToken()
{
    std::optional<QString> token;
    if (services_.accessToken) {
        QCoro::Task<std::optional<QString>> reading = services_.accessToken();
        token = co_await reading;
    }
    if (!token || token->isEmpty())
        throw std::runtime_error("Not authenticated");
    co_return *token;
}

// Opens a socket for the current mode, both for a new call and for a mode switch. In a switch
// billing_ is still set, so the new socket carries the same billing id as the old one; without
// billing the id is an empty string.
void AssistantScreenController::openSocket(const QString& token)
{
    const QString language = uiLanguage();
    const QString billingId = billing_ ? billing_->billingSessionId().value_or(QString()) : QString();
    // Only the normal mode is given an auto-start text; the translator gets none.
    VoiceSessionConfig config = translator()
        ? assistantVoiceSessionConfig(AssistantVoiceMode::Translator, translatorPrompt(), language, std::nullopt,
                                      billingId)
        : assistantVoiceSessionConfig(AssistantVoiceMode::Normal, systemPrompt(language), language,
                                      assistantAutoStartText(language), billingId);
    if (!services_.voiceBaseUrl.isEmpty())
        config.baseUrl = services_.voiceBaseUrl;
    config.setSpeakerphone = services_.setSpeakerphone;
    // A session still in place is parked and not destroyed, since this may run while that session
    // is further up the call stack.
    if (session_)
        retired_.push_back(std::move(session_));
    // The session keeps references to this controller, the microphone and the player, so it must
    // be destroyed before any of them.
    session_ = std::make_unique<RealtimeVoiceSession>(std::move(config), *this, *microphone_, *player_, clock_,
                                                      services_.tempFiles);
    session_->connectSession(token);
}

// Serves two cases. During a switch the user's settings are pushed onto the new session, and the
// early return avoids a second message subscription. For a new call it is the other way round: the
// session's own settings are read into the controller, and the state becomes connected only after
// everything else is set.
void AssistantScreenController::opened()
{
    if (switching_) {
        // The new socket of a switch: the call, its mute and speaker settings go on.
        if (muted_ && !session_->isMuted())
            session_->toggleMute();
        if (!speakerOn_)
            session_->setSpeaker(false);
        switching_ = false;
        emit changed();
        return;
    }
    speakerOn_ = session_->isSpeakerOn();
    muted_ = session_->isMuted();
    voiceUnavailable_ = VoiceUnavailable::none;
    if (services_.messages) {
        // The connection handle is kept so that releaseSubscriptions() can drop exactly this link
        // when the session ends.
        messageSubscription_ = connect(services_.messages, &AssistantMessageFeed::messageReceived, this,
                                       &AssistantScreenController::onIncomingMessage);
    }
    if (services_.pauseWakeWord)
        services_.pauseWakeWord();
    setCallState(CallState::connected);
}

// switching_ has to be cleared before endCall(), because the release methods return early while it
// is set and billing would run on. A device that is still present counts as blocked, a vanished
// one as missing, and either way the text chat opens.
void AssistantScreenController::microphoneFailed(const QString& error)
{
    qCWarning(lcAssistantScreen).noquote() << "[Assistant] microphone failed:" << error;
    switching_ = false;
    voiceUnavailable_ =
        microphone_->isAvailable() ? VoiceUnavailable::microphoneBlocked : VoiceUnavailable::noMicrophone;
    textChat_ = true;
    // The session ends as any other (billing, wake phrase, speaker); the thread stays.
    endCall();
}

// Clears switching_ before cleanup() for the same reason: otherwise a failed switch would keep its
// billing and subscriptions. Cleanup precedes fail(), so listeners see the error state with the
// session already gone.
void AssistantScreenController::failed(const QString& error)
{
    if (switching_) {
        qCWarning(lcAssistantScreen).noquote() << "[Assistant] switchMode failed:" << error;
        switching_ = false;
    }
    cleanup();
    fail(error);
}

// Ends the call only when the close comes from the far side of a connected call. During a switch
// the old socket is expected to close, and after placeCall() the screen has already moved on;
// ending the call again would be wrong in both cases.
void AssistantScreenController::closed(int code)
{
    Q_UNUSED(code)
    if (callState_ == CallState::connected && !navigatingToCall_ && !switching_)
        endCall();
}

void AssistantScreenController::speakingChanged(bool speaking)
{
    speaking_ = speaking;
    emit changed();
}

// ---- Ending ----

void AssistantScreenController::endCall()
{
    // Entries collected so far are sent now, so that the log of this call does not wait for a
    // later flush. Questions are declined before cleanup(), so a coroutine waiting for an answer
    // gets "no".
    startDetached(logger_->flushNow(), QStringLiteral("[Assistant] chat log"));
    player_->stop();
    view_.declinePendingConfirmations();
    cleanup();
    if (services_.setSpeakerphone) {
        // A platform error while the speakerphone is switched off is swallowed, because the wake
        // phrase, the flags and the state below still have to be reset.
        try {
            services_.setSpeakerphone(false);
        } catch (const std::exception&) {
        }
    }
    speakerOn_ = false;
    if (services_.resumeWakeWord)
        services_.resumeWakeWord();
    muted_ = false;
    speaking_ = false;
    setCallState(CallState::idle);
}

// Often reached from a callback of the session itself, such as failed() or closed(), so the
// session must not be destroyed on the spot. It is parked in retired_ and destroyed on the next
// turn of the event loop. The release of billing and subscriptions goes through the session's own
// cleanup; with no session it is done here directly. Sessions parked by a mode switch are cleared
// along with it.
void AssistantScreenController::cleanup()
{
    if (session_) {
        session_->cleanup();
        retired_.push_back(std::move(session_));
        QPointer<AssistantScreenController> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->retired_.clear();
        });
    } else {
        releaseSubscriptions();
        releaseBilling();
    }
}

// Does nothing during a switch, so the message link and the termination callback carry over to the
// new socket. Calling it twice is harmless: disconnecting a dead connection has no effect.
void AssistantScreenController::releaseSubscriptions()
{
    if (switching_)
        return;
    disconnect(messageSubscription_);
    if (billing_)
        billing_->setOnTerminated({});
}

// Closes billing once. The exchange leaves billing_ null, so a second call returns at the top.
// During a switch it does nothing, and the duration goes on from the original start.
void AssistantScreenController::releaseBilling()
{
    if (switching_ || !billing_)
        return;
    // Whole seconds, rounded down: a start at 10000 ms and an end at 72900 ms give 62900 / 1000 =
    // 62. An unset start gives 0, and a negative difference is raised to 0.
    const std::int64_t seconds =
        sessionStartMs_ ? std::max<std::int64_t>(0, (clock_.monotonicMs() - *sessionStartMs_) / 1000) : 0;
    std::shared_ptr<VoiceBillingPort> billing = std::exchange(billing_, nullptr);
    sessionStartMs_.reset();
    // The pointer and duration are parameters and not captures, because a coroutine copies its
    // parameters into its own frame, while captures die with the temporary lambda. The frame thus
    // keeps the billing object alive until it is disposed, even if the controller is gone.
    startDetached(
        [](std::shared_ptr<VoiceBillingPort> held, std::int64_t duration) -> QCoro::Task<> {
            co_await held->stop(duration);
            co_await held->dispose();
        }(std::move(billing), seconds),
        QStringLiteral("[Assistant] billing close"));
}

void AssistantScreenController::onSessionTerminated(const AiSessionTerminatedEvent& event)
{
    view_.showNotice(event.reason == QLatin1String("no_funds") ? AssistantNotice::sessionEndedNoFunds
                                                               : AssistantNotice::sessionEnded);
    endCall();
}

// Answers the model at once and hangs up only after kEndSessionDelay; ending here would close the
// session that still has to carry the answer. The timer looks at the state again, since the user
// may have hung up in the meantime.
QCoro::Task<QString> AssistantScreenController::endSessionHook()
{
    QPointer<AssistantScreenController> self(this);
    endTimer_ =
        clock_.startTimer(std::chrono::duration_cast<std::chrono::milliseconds>(kEndSessionDelay), false, [self] {
            if (self && self->callState_ == CallState::connected)
                self->endCall();
        });
    co_return QStringLiteral("{\"status\":\"ending\"}");
}

// ---- Controls ----

void AssistantScreenController::toggleSpeaker()
{
    if (!session_)
        return;
    // The flag is read back from the session and not flipped here, so the button shows what the
    // session really did. toggleMute() works the same way.
    session_->toggleSpeaker();
    speakerOn_ = session_->isSpeakerOn();
    emit changed();
}

void AssistantScreenController::toggleMute()
{
    if (!session_)
        return;
    session_->toggleMute();
    muted_ = session_->isMuted();
    emit changed();
}

void AssistantScreenController::sendText(const QString& text) { chat_->add(AssistantChatTextSent{text}); }

void AssistantScreenController::retryChat() { chat_->add(AssistantChatStarted{}); }

void AssistantScreenController::loadOlderMessages()
{
    // Asks only when the chat knows of an older page, so scrolling at the very top of the thread
    // adds no requests.
    if (chat_->hasOlderMessages())
        chat_->add(AssistantChatOlderRequested{});
}

// ---- Transcript ----

void AssistantScreenController::assistantTextDelta(const QString& delta, const QString& key)
{
    qCDebug(lcAssistantScreen).noquote() << "[Assistant] ai.delta item=" + bareId(key);
    // Pieces with the same key build up one line, and assistantTextDone() later replaces it with
    // the full text.
    transcript_.append(QStringLiteral("assistant"), delta, key, translator());
    emit transcriptChanged();
    view_.scrollTranscriptToBottom();
}

// The final text overwrites whatever the deltas had collected under this key, so a lost piece
// leaves no gap. Only the normal mode is logged; translated speech stays in the transcript alone.
void AssistantScreenController::assistantTextDone(const QString& text, const QString& key)
{
    qCDebug(lcAssistantScreen).noquote() << "[Assistant] ai.done item=" + bareId(key) + QStringLiteral(" length=")
            + QString::number(text.size());
    transcript_.replace(QStringLiteral("assistant"), text, key, std::nullopt, translator());
    if (!translator())
        logger_->addAssistant(text);
    emit transcriptChanged();
    view_.scrollTranscriptToBottom();
}

// Reserves the line's place as soon as the user's item exists. Its text arrives later under the
// same key, so a reply that starts first does not end up above the question.
void AssistantScreenController::userItemCreated(const QString& key)
{
    transcript_.addPlaceholder(key, translator());
    emit transcriptChanged();
    view_.scrollTranscriptToBottom();
}

// Removes the line from both places, with a different key for each: the log entry was stored under
// the short id in userTranscript(), the transcript line under the full key.
void AssistantScreenController::userItemDeleted(const QString& key)
{
    logger_->dropByItemId(bareId(key));
    transcript_.remove(key);
    emit transcriptChanged();
}

// Fills the placeholder with the recognised text. A language that came with it is lowercased;
// otherwise it is guessed from the text and may stay unknown. In translator mode the language
// updates the pair, in normal mode the text goes to the log instead.
void AssistantScreenController::userTranscript(const QString& text, const QString& key, const QString& language)
{
    const std::optional<QString> lang =
        language.isEmpty() ? detectLanguageFromText(text) : std::optional<QString>(language.toLower());
    qCDebug(lcAssistantScreen).noquote() << "[Assistant] user.done item=" + bareId(key) + QStringLiteral(" lang=")
            + lang.value_or(QString()) + QStringLiteral(" length=") + QString::number(text.size());
    transcript_.replace(QStringLiteral("user"), text, key, lang, translator());
    if (translator())
        languages_.update(lang);
    else
        logger_->addUser(text, bareId(key));
    emit transcriptChanged();
    emit changed();
    view_.scrollTranscriptToBottom();
}

// Ties the last thing the user said to its translation. It applies only in translator mode and
// only when the response produced an assistant line.
void AssistantScreenController::responseFinished(const std::optional<QString>& lastAssistantKey)
{
    if (translator() && lastAssistantKey) {
        transcript_.pairLastUserWith(*lastAssistantKey);
        emit transcriptChanged();
    }
}

std::vector<PendingReplica> AssistantScreenController::pendingReplicas() const
{
    // The qualified name is needed: unqualified, the lookup would find this member function first,
    // and it takes no arguments.
    return zorva::pendingReplicas(transcript_.entries(), chat_->thread().messages());
}

// ---- Tools ----

bool AssistantScreenController::answersCallItself(const QString& callId, const QString& name,
                                                  const QString& argumentsText)
{
    // Mode changes and calls act on the session itself, so they are handled here and not by the
    // executor. Returning true means the call is taken care of; any other tool name gives false.
    if (name == QLatin1String("enter_translator_mode") || name == QLatin1String("exit_translator_mode")) {
        const bool entering = name == QLatin1String("enter_translator_mode");
        std::optional<QString> langA;
        std::optional<QString> langB;
        if (entering) {
            qCDebug(lcAssistantScreen).noquote()
                << "[Assistant] tool enter_translator_mode (callId=" + callId + ") args=" + argumentsText;
            // Arguments that do not parse are not refused: both languages stay unset and the
            // switch still goes on. Only a readable object with an invalid value is answered with
            // an error and leaves the mode alone.
            try {
                const QJsonObject arguments = parseObject(argumentsText);
                // A language that is no language code leaves the mode as it is.
                if (const std::optional<QString> problem = assistantToolArgumentProblem(name, arguments)) {
                    if (session_)
                        session_->sendToolOutput(callId, AssistantToolsExecutor::invalidArguments(*problem), true);
                    return true;
                }
                langA = lowerOrNone(arguments, QStringLiteral("lang_a"));
                langB = lowerOrNone(arguments, QStringLiteral("lang_b"));
            } catch (const std::exception&) {
            }
        } else {
            qCDebug(lcAssistantScreen).noquote() << "[Assistant] tool exit_translator_mode (callId=" + callId + ")";
        }
        // After the event that carried the call, so the old socket is not closed under its own handler.
        QPointer<AssistantScreenController> self(this);
        const Mode target = entering ? Mode::translator : Mode::normal;
        // No tool output is sent for an accepted switch, because the session that asked is the one
        // being replaced.
        QTimer::singleShot(0, this, [self, target, langA, langB] {
            if (self)
                startDetached(self->switchMode(target, langA, langB), QStringLiteral("[Assistant] switch"));
        });
        return true;
    }
    // Started detached because it waits for the server and for the user's answer, which would
    // otherwise hold up the handler of this event.
    if (name == QLatin1String("start_call")) {
        startDetached(placeCall(callId, argumentsText), QStringLiteral("[Assistant] start_call"));
        return true;
    }
    return false;
}

QCoro::Task<QString> AssistantScreenController::runTool(const QString& name, const QJsonObject& arguments)
{
    QString output = co_await executor_->execute(name, arguments);
    co_return output;
}

QCoro::Task<bool> AssistantScreenController::confirm(AssistantConfirmation confirmation)
{
    QCoro::Task<bool> asking = view_.confirmAction(std::move(confirmation));
    const bool yes = co_await asking;
    co_return yes;
}

// Resolves the callee, asks the user, then creates the room, sends the invite and leaves for the
// call screen. Nothing is created or sent before the user says yes. The strings are taken by value
// because the coroutine outlives the caller's arguments.
QCoro::Task<> AssistantScreenController::placeCall(QString callId, QString argumentsText)
{
    QPointer<AssistantScreenController> self(this);
    QString conversationId;
    std::optional<AssistantRecipient> callee;
    // Collects every reason not to ask the user: bad arguments, an unknown conversation or an
    // exception. A non-empty value is sent as the tool's answer in one place below, so the model
    // hears about each of them once.
    QString refusal;
    try {
        const QJsonObject arguments = parseObject(argumentsText);
        if (const std::optional<QString> problem =
                assistantToolArgumentProblem(QStringLiteral("start_call"), arguments)) {
            refusal = AssistantToolsExecutor::invalidArguments(*problem);
        } else {
            conversationId = arguments.value(QStringLiteral("conversationId")).toString();
            if (conversationId.isEmpty())
                throw std::runtime_error("conversationId is required");
            if (!services_.api)
                throw std::runtime_error("no server");
            // Whom the call reaches is the conversation the invite goes to, as the server knows it;
            // the name the model gave is neither shown nor passed on.
            QCoro::Task<std::optional<AssistantRecipient>> resolving = services_.api->conversation(conversationId);
            callee = co_await std::move(resolving);
            if (!self)
                co_return;
            if (!callee)
                refusal = QStringLiteral("{\"ok\":false,\"error\":\"unknown_conversation\"}");
        }
    } catch (const std::exception& error) {
        refusal = errorOutput(QString::fromUtf8(error.what()));
    }
    if (!refusal.isEmpty()) {
        if (self && session_)
            session_->sendToolOutput(callId, refusal, true);
        co_return;
    }
    // The session may have ended while the conversation was being looked up, and then there is
    // nobody left to answer and no call to offer.
    if (!session_)
        co_return;
    // The tool is answered before the user is asked, so the model does not wait for the dialog.
    // The microphone is paused so that what is said while the question is open does not reach the
    // session.
    session_->sendToolOutput(callId, QStringLiteral("{\"ok\":true,\"waiting_confirmation\":true}"), false);
    session_->pauseMicrophone();

    const QString calleeName = callee->name;
    AssistantConfirmation question;
    question.kind = AssistantConfirmKind::call;
    question.subject = calleeName;
    question.avatarUrl = callee->avatarUrl;
    question.toSelf = callee->self;
    QCoro::Task<bool> asking = view_.confirmAction(std::move(question));
    const bool answer = co_await std::move(asking);
    if (!self)
        co_return;
    if (answer) {
        try {
            if (!services_.api)
                throw std::runtime_error("no server");
            QCoro::Task<QString> creating = services_.api->createVoiceRoom(conversationId);
            const QString roomName = co_await creating;
            if (!self)
                co_return;
            // The invite needs the room's name, so it goes out only after the room exists; if
            // creating it throws, nobody has been invited.
            if (services_.sendCallInvite)
                services_.sendCallInvite(conversationId, roomName);
            AssistantAction action;
            action.type = AssistantActionType::callMade;
            action.entityId = conversationId;
            action.title = calleeName;
            action.conversationId = conversationId;
            logger_->addAction(action.toJson(), assistantActionTitle(action, view_.languageCode()));
            startDetached(logger_->flushNow(), QStringLiteral("[Assistant] chat log"));
            // Set before the session is taken down, so that closed() does not run endCall() on top
            // of the navigation. It stays set until the next connectAsync() clears it.
            navigatingToCall_ = true;
            // Every value is a query value: a room or id cannot add parameters of its own.
            const QString route = QStringLiteral("/dashboard/voice?room=") + escapeQueryValue(roomName)
                + QStringLiteral("&convId=") + escapeQueryValue(conversationId) + QStringLiteral("&callee=")
                + escapeQueryValue(calleeName);
            qCDebug(lcAssistantScreen).noquote() << "[Assistant] Navigating to voice: " + route;
            muted_ = false;
            speaking_ = false;
            // The state leaves connected before the view navigates, and the session is released
            // after that; its billing is closed in the course of cleanup().
            setCallState(CallState::idle);
            view_.push(route);
            cleanup();
            co_return;
        } catch (const std::exception& error) {
            if (!self)
                co_return;
            qCWarning(lcAssistantScreen).noquote() << "[Assistant] Call failed:" << error.what();
        }
    }
    // Reached when the user declined or the call could not be made; success returns above. The
    // question may also have been declined because the call ended, so the session has to exist and
    // be open before the microphone resumes.
    if (session_ && session_->isOpen())
        session_->resumeMicrophone();
}

// Replaces the socket while the call goes on. switching_ is set before the old session is cleaned
// up and is cleared by opened(), by a failure or by the catch below. A second switch in the
// meantime is ignored.
QCoro::Task<> AssistantScreenController::switchMode(Mode mode, std::optional<QString> langA,
                                                    std::optional<QString> langB)
{
    if (switching_ || !session_)
        co_return;
    qCDebug(lcAssistantScreen).noquote() << "[Assistant] switchMode " + modeName(mode_) + QStringLiteral(" → ")
            + modeName(mode) + QStringLiteral(" langA=") + langA.value_or(QStringLiteral("null"))
            + QStringLiteral(" langB=") + langB.value_or(QStringLiteral("null"));
    QPointer<AssistantScreenController> self(this);
    switching_ = true;
    speaking_ = false;
    mode_ = mode;
    // The pair is replaced only on entering translator mode, and a language that was not given
    // clears the earlier one. Leaving the mode keeps the pair as it was.
    if (mode == Mode::translator) {
        languages_.a = langA;
        languages_.b = langB;
    }
    emit changed();
    player_->stop();
    // With the switching flag set, the session's release keeps the billing and the subscriptions.
    session_->cleanup();
    retired_.push_back(std::move(session_));
    try {
        QCoro::Task<QString> reading = storedToken();
        const QString token = co_await reading;
        if (!self)
            co_return;
        openSocket(token);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        qCWarning(lcAssistantScreen).noquote() << "[Assistant] switchMode failed:" << error.what();
        // Must come before cleanup(): with the flag still set, billing and subscriptions would be
        // kept for a session that will not come.
        switching_ = false;
        cleanup();
        fail(QString::fromUtf8(error.what()));
    }
}

// ---- Messages ----

void AssistantScreenController::onIncomingMessage(const MessageEntity& message)
{
    if (!session_ || !session_->isOpen() || callState_ != CallState::connected)
        return;
    // The chat's own conversation id is passed along so that the notice can depend on where the
    // message arrived. No notice means that nothing is said about this message.
    const std::optional<QString> notice = incomingMessageNotice(message, chat_->state().conversationId);
    if (notice)
        session_->sendUserText(*notice, true);
}

QCoro::Task<AssistantHistoryPage> AssistantScreenController::loadChatHistory(QString conversationId,
                                                                             std::optional<QString> cursor)
{
    AssistantHistoryPage out;
    // Without a message source the page is empty and has no cursor, which also tells the chat that
    // there is nothing older to load.
    if (!services_.getMessages)
        co_return out;
    QCoro::Task<QJsonObject> reading = services_.getMessages(conversationId, cursor);
    const QJsonObject page = co_await reading;
    const QJsonArray list = page.value(QStringLiteral("messages")).toArray();
    out.messages.reserve(list.size());
    // The server lists a page newest first.
    for (auto it = list.end(); it != list.begin();) {
        --it;
        out.messages.push_back(MessageEntity::fromJson(it->toObject()));
    }
    // On the first page cursor is nullopt, which differs from any string, so a non-empty next
    // cursor is accepted. Asked with "c1" and answered with "c1" again, the page gets no cursor
    // and loading stops.
    const QJsonValue next = page.value(QStringLiteral("nextCursor"));
    // A cursor that repeats the one asked with would load the same page for ever.
    if (next.isString() && !next.toString().isEmpty() && next.toString() != cursor)
        out.nextCursor = next.toString();
    co_return out;
}

// ---- Prompt, mail, files ----

QString AssistantScreenController::systemPrompt(const QString& languageCode)
{
    // The refresh is not waited for: this prompt uses the server text already held, and a text
    // that arrives later serves the following ones. A text held for another language is passed
    // over in favour of the built-in prompt.
    startDetached(refreshServerPrompt(), QStringLiteral("[Assistant] server prompt"));
    if (serverPrompt_ && serverPromptLanguage_ == languageCode)
        return composeAssistantPrompt(*serverPrompt_, languageCode, preferred_, formOfAddress_, clock_);
    return assistantSystemPrompt(languageCode, preferred_, formOfAddress_, clock_);
}

// Only one load runs at a time. A load that fails or brings nothing keeps the earlier text, so a
// short outage does not lose a usable prompt.
QCoro::Task<> AssistantScreenController::refreshServerPrompt()
{
    if (!services_.instructions || serverPromptLoading_)
        co_return;
    QPointer<AssistantScreenController> self(this);
    // The language is fixed before the wait and stored with the text, because the user may change
    // it while the load is running.
    const QString language = uiLanguage();
    serverPromptLoading_ = true;
    std::optional<QString> text;
    try {
        QCoro::Task<std::optional<QString>> reading = services_.instructions->get(language);
        text = co_await reading;
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    serverPromptLoading_ = false;
    if (text) {
        serverPrompt_ = text;
        serverPromptLanguage_ = language;
    }
}

// Emits only when the number differs, so the regular polling causes no needless redraws. A failed
// read keeps the last known count.
QCoro::Task<> AssistantScreenController::refreshMailUnread()
{
    if (!services_.unreadMailCount)
        co_return;
    QPointer<AssistantScreenController> self(this);
    try {
        QCoro::Task<std::int64_t> reading = services_.unreadMailCount();
        const std::int64_t count = co_await reading;
        if (self && count != unreadMail_) {
            unreadMail_ = count;
            emit changed();
        }
    } catch (const std::exception&) {
    }
}

void AssistantScreenController::attachFile() { startDetached(attachFileAsync(), QStringLiteral("[Assistant] attach")); }

QCoro::Task<> AssistantScreenController::attachFileAsync()
{
    // The conversation is noted before the picker opens, so the file goes to the chat the user
    // started from. Without a conversation there is nowhere to send it, and a running upload
    // blocks another.
    const std::optional<QString> conversationId = chat_->state().conversationId;
    if (!conversationId || attaching_ || !services_.api)
        co_return;
    QPointer<AssistantScreenController> self(this);
    QString path;
    try {
        QCoro::Task<QString> picking = view_.pickFile();
        path = co_await picking;
    } catch (const std::exception&) {
        co_return;
    }
    if (!self || path.isEmpty())
        co_return;
    attaching_ = true;
    emit changed();
    try {
        const QString pickedName = QFileInfo(path).fileName();
        QCoro::Task<QJsonObject> uploading = services_.api->uploadFile(path, pickedName);
        const QJsonObject uploaded = co_await uploading;
        if (!self)
            co_return;
        MessageAttachment file = MessageAttachment::read(JsonReader(uploaded, QStringLiteral("upload")));
        // The server's name for the file is preferred and the local one fills in. It is written
        // back, so that the attachment, the message and the assistant's turn all show the same
        // name.
        const QString name = file.fileName.value_or(pickedName);
        file.fileName = name;
        if (services_.sendFileMessage)
            services_.sendFileMessage(*conversationId, name, file);
        const std::unique_ptr<AppLocalizations> t = assistantTextsOf(view_.languageCode());
        // The file itself goes out as a message above; this separate text turn, in the interface
        // language, is what tells the assistant about it.
        chat_->add(AssistantChatTextSent{t->assistantAttachedFileTurn(name)});
    } catch (const std::exception& error) {
        if (self) {
            qCWarning(lcAssistantScreen).noquote() << "[Assistant] attach failed:" << error.what();
            view_.showNotice(AssistantNotice::error);
        }
    }
    // Runs after success and failure alike, so an upload that threw does not leave attaching
    // blocked.
    if (self) {
        attaching_ = false;
        emit changed();
    }
}

}  // namespace zorva
