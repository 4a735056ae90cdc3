#pragma once

#include "app/core/utils/private_temp_files.h"
#include "app/core/voice/voice_audio_io.h"
#include "app/core/voice/voice_session_owner.h"
#include "app/features/assistant/data/assistant_tools_executor.h"
#include "app/features/assistant/domain/assistant_action.h"
#include "app/features/assistant/domain/translator_languages.h"
#include "app/features/assistant/domain/voice_billing_port.h"
#include "app/features/assistant/domain/voice_transcript.h"
#include "app/features/messenger/domain/message_attachment.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zorva {

class AssistantChatApi;
class AssistantChatBloc;
struct AssistantHistoryPage;
class AssistantChatLogger;
class AssistantConnectNotifier;
class AssistantInstructionsRepository;
class AssistantMessageFeed;
class AssistantScreenApi;
class Clock;
class ClockTimer;
class RealtimeVoiceSession;

// What the owner-voice check before a session found: the session may go on, or the user was
// asked for a voice sample (the recording sheet), after which the session waits for a new tap.
enum class OwnerVoice { ready, sampleRequested };

// What the assistant screen works with; the assistant's module fills it from the locator.
struct AssistantScreenServices {
    Clock* clock = nullptr;
    // The profile, call rooms and uploads; none: the screen works without them.
    std::shared_ptr<AssistantScreenApi> api;
    // The wake phrase's entry point, owned by the assistant's module; none: nothing starts a
    // session but a tap.
    std::shared_ptr<AssistantConnectNotifier> connectNotifier;
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
    // A new billing session holder per voice connection.
    std::function<std::unique_ptr<VoiceBillingPort>()> makeBilling;
    // The owner-voice check (and, without an owner voice, the enrolment sheet over `anchor`).
    std::function<QCoro::Task<OwnerVoice>(QObject* anchor)> ensureOwnerEnrolled;
    AssistantChatApi* chatApi = nullptr;
    AssistantInstructionsRepository* instructions = nullptr;
    AssistantMessageFeed* messages = nullptr;
    // A page of the conversation's messages as the server answers it: the newest without a cursor.
    std::function<QCoro::Task<QJsonObject>(QString conversationId, std::optional<QString> cursor)> getMessages;
    std::function<void(QString conversationId, QString roomName)> sendCallInvite;
    std::function<void(QString conversationId, QString content, MessageAttachment file)> sendFileMessage;
    std::function<QCoro::Task<std::int64_t>()> unreadMailCount;
    std::function<void()> pauseWakeWord;
    std::function<void()> resumeWakeWord;
    std::function<std::unique_ptr<PcmMicrophone>()> makeMicrophone;
    std::function<std::unique_ptr<ReplyPlayer>()> makePlayer;
    std::function<void(bool on)> setSpeakerphone;
    AssistantToolServices tools;
    // The voice proxy's base; empty: the build's public web base URL.
    QUrl voiceBaseUrl;
    PrivateTempFiles tempFiles;
};

// The transient notices the screen shows for the controller.
enum class AssistantNotice { sessionEndedNoFunds, sessionEnded, error, actionUnavailable };

// A counter whose change asks an open assistant screen to connect, and a request that the next
// screen connect when it opens: the entry points of a wake-phrase detector. The assistant's module
// owns one and hands it to every screen it makes. Nothing in the app changes it yet.
class AssistantConnectNotifier : public QObject {
    Q_OBJECT
public:
    int value() const { return value_; }
    void bump()
    {
        ++value_;
        emit changed();
    }
    void requestAutoConnect() { pendingAutoConnect_ = true; }
    // Whether a connect was asked for on opening; the request is used up.
    bool takeAutoConnect() { return std::exchange(pendingAutoConnect_, false); }

signals:
    void changed();

private:
    int value_ = 0;
    bool pendingAutoConnect_ = false;
};

// What the controller asks of the screen that shows it. Every call is on the UI thread.
class AssistantScreenView {
public:
    virtual ~AssistantScreenView() = default;
    // The question of a tool that acts for the user (a call included); false when declined or
    // closed. Questions are asked one at a time, in the order they came.
    virtual QCoro::Task<bool> confirmAction(AssistantConfirmation confirmation) = 0;
    // Closes the open question and every waiting one as declined.
    virtual void declinePendingConfirmations() = 0;
    virtual void showNotice(AssistantNotice notice) = 0;
    virtual void push(const QString& location) = 0;
    virtual QString languageCode() const = 0;
    virtual void setThemeMode(const QString& mode) = 0;
    virtual void setLocale(const QString& languageCode) = 0;
    // Picks one file; empty when cancelled.
    virtual QCoro::Task<QString> pickFile() = 0;
    virtual void scrollTranscriptToBottom() = 0;
};

// The assistant screen without its widgets: one realtime voice session at a time (normal or
// translator), the assistant's text thread, the transcript, tool calls with their confirmations,
// placed calls, new messenger messages fed to the model, billing and the wake phrase's pause.
//
// Guarantees:
// - A session starts only from a tap (connectSession) or the wake phrase, never by opening the
//   screen; after the owner's voice sample was asked for, it waits for another tap. The owner
//   check runs before the billing session opens.
// - A connect starts only from idle or error and the state is connecting at once, so two connects
//   never overlap.
// - Every wait checks that the controller still exists; a dropped controller releases its session
//   and its billing (with the whole seconds since it opened).
// - A mode switch replaces the socket only: the call, the billing session, the message
//   subscription and the transcript go on; the old socket's closing does not end the call.
// - Ending a session declines the tool questions still open.
// - Transcript debug lines name item ids and text lengths, never what was said.
// - Without voice the thread stays in reach: a machine without a microphone opens in the text chat
//   and never opens a paid session for it; a microphone that will not start ends the session into
//   the text chat, with the reason kept for the screen. The text chat is also there on request.
// UI thread only.
class AssistantScreenController : public QObject, public VoiceSessionOwner {
    Q_OBJECT
public:
    enum class CallState { idle, connecting, connected, error };
    enum class Mode { normal, translator };
    // Why voice is not available now.
    enum class VoiceUnavailable { none, noMicrophone, microphoneBlocked };
    static constexpr std::chrono::seconds kMailRefresh{60};
    static constexpr std::chrono::seconds kEndSessionDelay{2};

    AssistantScreenController(AssistantScreenServices services, AssistantScreenView& view, QObject* parent = nullptr);
    ~AssistantScreenController() override;

    // The screen's first frame: the server prompt (and a connect only for a wake-phrase start).
    void firstFrame();

    void connectSession();
    void endCall();
    // The thread on its own, without a session (from idle or error).
    void openTextChat();
    void toggleSpeaker();
    void toggleMute();
    void attachFile();
    // The chat thread's typed turn.
    void sendText(const QString& text);
    void retryChat();
    // The thread's next older page, when the server has one (the feed scrolled to its top).
    void loadOlderMessages();

    CallState callState() const { return callState_; }
    // Idle with the text chat shown in place of the idle view.
    bool isTextChat() const { return textChat_ && callState_ == CallState::idle; }
    VoiceUnavailable voiceUnavailable() const { return voiceUnavailable_; }
    Mode mode() const { return mode_; }
    const QString& errorText() const { return errorText_; }
    bool isSpeaking() const;
    bool isMuted() const;
    bool isSpeakerOn() const;
    bool isAttaching() const { return attaching_; }
    const std::optional<QString>& formOfAddress() const { return formOfAddress_; }
    bool nameIsPreferred() const { return preferred_; }
    const TranslatorLanguagePair& languages() const { return languages_; }
    const VoiceTranscript& transcript() const { return transcript_; }
    std::int64_t unreadMail() const { return unreadMail_; }
    AssistantChatBloc& chat() const { return *chat_; }
    // The transcript lines the chat thread does not show yet.
    std::vector<PendingReplica> pendingReplicas() const;
    // The instructions of a normal session for `languageCode`.
    QString systemPrompt(const QString& languageCode);
    bool isSwitching() const { return switching_; }

    void onWakeWordTrigger();

    // VoiceSessionOwner
    void assistantTextDelta(const QString& delta, const QString& key) override;
    void assistantTextDone(const QString& text, const QString& key) override;
    void userItemCreated(const QString& key) override;
    void userItemDeleted(const QString& key) override;
    void userTranscript(const QString& text, const QString& key, const QString& language) override;
    bool answersCallItself(const QString& callId, const QString& name, const QString& argumentsText) override;
    QCoro::Task<QString> runTool(const QString& name, const QJsonObject& arguments) override;
    void responseFinished(const std::optional<QString>& lastAssistantKey) override;
    void releaseSubscriptions() override;
    void releaseBilling() override;
    void opened() override;
    void speakingChanged(bool speaking) override;
    void closed(int code) override;
    void failed(const QString& error) override;
    void microphoneFailed(const QString& error) override;

signals:
    // Anything the views show changed.
    void changed();
    void transcriptChanged();

private:
    QCoro::Task<> connectAsync();
    // The stored access token; "Not authenticated" without one.
    QCoro::Task<QString> storedToken();
    QCoro::Task<> readProfile();
    QCoro::Task<> switchMode(Mode mode, std::optional<QString> langA, std::optional<QString> langB);
    QCoro::Task<> placeCall(QString callId, QString argumentsText);
    QCoro::Task<> attachFileAsync();
    QCoro::Task<> refreshServerPrompt();
    QCoro::Task<> refreshMailUnread();
    QCoro::Task<AssistantHistoryPage> loadChatHistory(QString conversationId, std::optional<QString> cursor);
    QCoro::Task<bool> confirm(AssistantConfirmation confirmation);
    QCoro::Task<QString> endSessionHook();
    void onIncomingMessage(const MessageEntity& message);
    void onSessionTerminated(const AiSessionTerminatedEvent& event);
    void openSocket(const QString& token);
    void cleanup();
    void fail(const QString& error);
    void setCallState(CallState state);
    QString uiLanguage() const;
    bool translator() const { return mode_ == Mode::translator; }

    AssistantScreenServices services_;
    AssistantScreenView& view_;
    Clock& clock_;
    std::unique_ptr<AssistantChatLogger> logger_;
    std::unique_ptr<AssistantToolsExecutor> executor_;
    std::unique_ptr<AssistantChatBloc> chat_;
    std::unique_ptr<PcmMicrophone> microphone_;
    std::unique_ptr<ReplyPlayer> player_;
    std::unique_ptr<RealtimeVoiceSession> session_;
    std::shared_ptr<VoiceBillingPort> billing_;
    std::unique_ptr<AssistantMessageFeed> ownFeed_;
    std::unique_ptr<ClockTimer> endTimer_;
    // Sessions released during one of their own callbacks; destroyed on the next turn of the loop,
    // before the microphone and player they point at.
    std::vector<std::unique_ptr<RealtimeVoiceSession>> retired_;
    std::unique_ptr<ClockTimer> mailTimer_;
    QMetaObject::Connection messageSubscription_;

    CallState callState_ = CallState::idle;
    bool textChat_ = false;
    VoiceUnavailable voiceUnavailable_ = VoiceUnavailable::none;
    Mode mode_ = Mode::normal;
    QString errorText_;
    std::optional<QString> formOfAddress_;
    bool preferred_ = false;
    TranslatorLanguagePair languages_;
    bool switching_ = false;
    bool switchScheduled_ = false;
    bool navigatingToCall_ = false;
    bool speaking_ = false;
    bool muted_ = false;
    bool speakerOn_ = false;
    VoiceTranscript transcript_;
    std::optional<QString> agentConversationId_;
    bool attaching_ = false;
    std::int64_t unreadMail_ = 0;
    std::optional<QString> serverPrompt_;
    std::optional<QString> serverPromptLanguage_;
    bool serverPromptLoading_ = false;
    std::optional<std::int64_t> sessionStartMs_;
};

}  // namespace zorva
