/*
 * Runs a voice session beside a call. start() mutes the call microphone, waits, fetches a token
 * and builds a RealtimeVoiceSession from the prompt, the tool list and the audio devices. The
 * session reports back through speakingChanged(), closed(), failed() and runTool(), while the call
 * controller learns of each change through onAssistantChanged(). The flags active_ and stopping_
 * guard the coroutines: every resumption must check them or the object's survival before it
 * touches members. stop() ends a run and waits for the microphone, whereas release() tears down at
 * once.
 */
#include "app/features/calls/presentation/voice_call/in_call_assistant.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/core/voice/realtime_voice_session.h"
#include "app/core/voice/voice_audio_io.h"
#include "app/features/calls/domain/in_call_assistant_prompt.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/l10n/app_localizations.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zorva {

namespace {

// Each entry is one flat object: type, name, description and parameters sit side by side. The
// schema is taken by value so callers can move theirs in.
OrderedJson tool(const char* name, const char* description, OrderedJson parameters)
{
    OrderedJson t = OrderedJson::object();
    t.set(QStringLiteral("type"), "function")
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("parameters"), std::move(parameters));
    return t;
}

OrderedJson stringProperty(const char* description)
{
    OrderedJson p = OrderedJson::object();
    p.set(QStringLiteral("type"), "string").set(QStringLiteral("description"), description);
    return p;
}

}  // namespace

InCallAssistant::InCallAssistant(Services services, VoiceCallController& call, QObject* parent)
    : QObject(parent), services_(std::move(services)), call_(call)
{
}

InCallAssistant::~InCallAssistant() { release(false); }

QString InCallAssistant::buildPrompt(const QStringList& names, const QString& languageCode)
{
    return inCallAssistantPrompt(names, languageCode);
}

OrderedJson InCallAssistant::tools()
{
    // A tool without arguments still gets an object schema, with empty properties and no required
    // list.
    OrderedJson none = OrderedJson::object();
    none.set(QStringLiteral("type"), "object").set(QStringLiteral("properties"), OrderedJson::object());

    OrderedJson searchProps = OrderedJson::object();
    searchProps.set(QStringLiteral("query"), stringProperty("Search query (name or username, min 2 chars)"));
    OrderedJson search = OrderedJson::object();
    search.set(QStringLiteral("type"), "object")
        .set(QStringLiteral("properties"), std::move(searchProps))
        .set(QStringLiteral("required"), QStringList{QStringLiteral("query")});

    // Only conversationId is required. The name may be left out, and runTool() then falls back to
    // a general word for the participant.
    OrderedJson inviteProps = OrderedJson::object();
    inviteProps.set(QStringLiteral("conversationId"), stringProperty("Conversation ID of the direct chat"))
        .set(QStringLiteral("name"), stringProperty("Name of the person being invited"));
    OrderedJson invite = OrderedJson::object();
    invite.set(QStringLiteral("type"), "object")
        .set(QStringLiteral("properties"), std::move(inviteProps))
        .set(QStringLiteral("required"), QStringList{QStringLiteral("conversationId")});

    // The names here and the property keys above must match the strings that runTool() compares
    // and reads; a tool renamed on one side only would end in its unknown function branch.
    OrderedJson all = OrderedJson::array();
    all.append(tool("get_conversations",
                    "Get list of user conversations/chats. Returns array with id, otherUserName, otherUserUsername, "
                    "otherUserId, type fields.",
                    std::move(none)));
    all.append(tool("search_contacts",
                    "Search for users by name, username. Returns array with id, firstName, lastName, username.",
                    std::move(search)));
    all.append(tool("send_call_invite",
                    "Send call invite to a contact to join current call. Provide the conversationId of the direct "
                    "chat with this person.",
                    std::move(invite)));
    return all;
}

QCoro::Task<> InCallAssistant::start()
{
    // A second start during a run, or while stop() is still restoring the microphone, does
    // nothing, because active_ stays true until that restore is over.
    if (active_)
        co_return;
    // The object may be destroyed during any co_await below, so this pointer is tested before
    // members are used again.
    QPointer<InCallAssistant> self(this);
    active_ = true;
    stopping_ = false;
    // Must be read before the microphone is switched off, or the assistant's own mute would be
    // taken for the user's. If isMuted is true here, micWasOn_ becomes false and stop() leaves the
    // microphone off.
    micWasOn_ = !call_.state().isMuted;
    call_.onAssistantChanged(true, false);
    bool failedToStart = false;
    try {
        co_await call_.setCallMicrophone(false);
        if (!self)
            co_return;
        co_await services_.clock.sleep(kConnectWait);
        // A stop or release during the wait clears active_, and the start then ends quietly
        // without creating a session.
        if (!self || !active_)
            co_return;
        const std::optional<QString> token = co_await services_.accessToken();
        if (!self || !active_)
            co_return;
        const QString language = call_.uiTexts().localeName();
        VoiceSessionConfig config;
        config.baseUrl = QUrl(services_.baseUrl());
        config.instructions = buildPrompt(call_.participantNames(), language);
        config.voice = QStringLiteral("sage");
        config.tools = tools();
        config.inputTranscription = false;
        config.toolChoiceAuto = false;
        config.gain = 1.0;
        config.accumulateFunctionCalls = false;
        config.playOnResponseDone = false;
        config.replyFileName = kReplyFile;
        config.configureDelay = kConfigureWait;
        config.recordDelay = kRecordWait;
        config.stopCaptureWhileSpeaking = true;
        config.playbackLimit = kPlaybackLimit;
        // The factory may be unset or may return null. Either way a MissingMicrophone takes its
        // place, since the session is handed a dereferenced pointer; the player below is treated
        // alike.
        microphone_ = services_.makeMicrophone ? services_.makeMicrophone(CaptureSettings{}) : nullptr;
        if (!microphone_)
            microphone_ = std::make_unique<MissingMicrophone>();
        player_ = services_.makePlayer ? services_.makePlayer() : nullptr;
        if (!player_)
            player_ = std::make_unique<MissingPlayer>();
        session_ = std::make_unique<RealtimeVoiceSession>(config, *this, *microphone_, *player_, services_.clock,
                                                          services_.tempFiles);
        // Without a token the session is still asked to connect, with an empty string.
        session_->connectSession(token.value_or(QString()));
    } catch (const std::exception& e) {
        qCWarning(lcVoiceCall).noquote() << "[InCallAssistant] Error: " + QString::fromUtf8(e.what());
        // C++ does not allow co_await inside a catch handler, so the failure is only noted here
        // and stop() is awaited after the block.
        failedToStart = true;
    }
    if (failedToStart && self)
        co_await stop();
}

void InCallAssistant::dropSession()
{
    // Makes repeated calls harmless: stop(), release() and the destructor can each get here after
    // the session has gone.
    if (!session_)
        return;
    session_->cleanup();
    // The session may be the caller (a failed or closed socket): it goes after this turn.
    session_.release()->deleteLater();
}

QCoro::Task<> InCallAssistant::stop()
{
    // The stopping_ test lets one stop run at a time, for example when failed() and closed() both
    // arrive for the same session.
    if (!active_ || stopping_)
        co_return;
    QPointer<InCallAssistant> self(this);
    stopping_ = true;
    dropSession();
    try {
        if (micWasOn_)
            co_await call_.setCallMicrophone(true);
    } catch (const std::exception& e) {
        // A failed restore is logged and not passed on, so the flags below are still reset and the
        // controller still hears that the assistant has ended.
        logHandled(lcVoiceCall, QStringLiteral("[InCallAssistant] microphone restore failed:"), e);
    }
    if (!self)
        co_return;
    active_ = false;
    speaking_ = false;
    stopping_ = false;
    call_.onAssistantChanged(false, false);
}

void InCallAssistant::release(bool restoreMicrophone)
{
    // Kept before the flag is cleared, because the decision to restore the microphone further down
    // depends on it.
    const bool wasActive = active_;
    active_ = false;
    speaking_ = false;
    dropSession();
    // The room outlives the screen in its line: its microphone is switched directly.
    std::shared_ptr<Room> room = wasActive && restoreMicrophone && micWasOn_ ? call_.state().room : nullptr;
    // The room is null unless the assistant was active, a restore was asked for and the microphone
    // was on before. It is passed as a parameter, not captured: the coroutine frame owns its
    // parameters, while captures would die with the temporary lambda at the first suspension.
    if (room && !room->localParticipant().identity.isEmpty())
        startDetached(
            [](std::shared_ptr<Room> r) -> QCoro::Task<> {
                try {
                    co_await r->setMicrophoneEnabled(true);
                } catch (const std::exception&) {
                }
            }(room),
            QStringLiteral("[InCallAssistant]"));
}

void InCallAssistant::speakingChanged(bool speaking)
{
    // The flag is always stored, but the controller is told only during a run, so a late report
    // cannot show the assistant as active again.
    speaking_ = speaking;
    if (active_)
        call_.onAssistantChanged(true, speaking);
}

// The close code is not used. stop() begins running inside this callback, so the session is
// dropped while it may still be on the call stack.
void InCallAssistant::closed(int) { startDetached(stop(), QStringLiteral("[InCallAssistant]")); }

void InCallAssistant::failed(const QString& error)
{
    qCWarning(lcVoiceCall).noquote() << "[InCallAssistant] Error: " + error;
    startDetached(stop(), QStringLiteral("[InCallAssistant]"));
}

QCoro::Task<QString> InCallAssistant::runTool(const QString& name, const QJsonObject& arguments)
{
    QString output;
    try {
        if (name == u"get_conversations") {
            qCInfo(lcVoiceCall).noquote() << "[InCallAssistant] get_conversations";
            const QJsonValue answer =
                co_await services_.get(QStringLiteral("/messenger/conversations"), QList<QPair<QString, QString>>());
            output = toolOutputJson(answer);
        } else if (name == u"search_contacts") {
            const QString query = arguments.value(QStringLiteral("query")).toString();
            qCInfo(lcVoiceCall).noquote() << QStringLiteral("[InCallAssistant] search_contacts: \"%1\"").arg(query);
            const QList<QPair<QString, QString>> params{{QStringLiteral("q"), query}};
            const QJsonValue answer = co_await services_.get(QStringLiteral("/messenger/users/search"), params);
            output = toolOutputJson(answer);
        } else if (name == u"send_call_invite") {
            const QString conversation = arguments.value(QStringLiteral("conversationId")).toString();
            const QString person = arguments.value(QStringLiteral("name")).toString();
            const std::optional<QString> room = call_.currentRoomName();
            qCInfo(lcVoiceCall).noquote() << "[InCallAssistant] send_call_invite: convId=" + conversation
                    + ", name=" + person + ", room=" + room.value_or(QStringLiteral("null"));
            OrderedJson result = OrderedJson::object();
            // An invitation needs both a non-empty room name and a conversation id. With room "r1"
            // and no id, the answer is ok false with the no active room text, and nobody is
            // invited.
            if (room && !room->isEmpty() && !conversation.isEmpty()) {
                call_.inviteToCurrentRoom(conversation);
                const QString who = person.isEmpty() ? call_.uiTexts().voiceParticipant() : person;
                result.set(QStringLiteral("ok"), true)
                    .set(QStringLiteral("message"), call_.uiTexts().voiceInvitationSent(who));
            } else {
                result.set(QStringLiteral("ok"), false)
                    .set(QStringLiteral("message"), call_.uiTexts().voiceNoActiveRoom());
            }
            output = QString::fromUtf8(result.toJson());
        } else {
            qCInfo(lcVoiceCall).noquote() << "[InCallAssistant] unknown function: " + name;
            OrderedJson error = OrderedJson::object();
            // An unknown name is answered with an error object instead of an exception, so the
            // caller receives it like an ordinary result.
            error.set(QStringLiteral("error"), QStringLiteral("Unknown function: ") + name);
            output = QString::fromUtf8(error.toJson());
        }
    } catch (const std::exception& e) {
        qCWarning(lcVoiceCall).noquote() << "[InCallAssistant] " + name + " error: " + QString::fromUtf8(e.what());
        // Logged here for the tool's name, then passed on: the caller of runTool() has to handle a
        // failed request.
        throw;
    }
    // Results hold conversations and user records: their size is logged, never their content.
    qCInfo(lcVoiceCall).noquote()
        << QStringLiteral("[InCallAssistant] %1 result: %2 characters").arg(name).arg(output.size());
    co_return output;
}

}  // namespace zorva
