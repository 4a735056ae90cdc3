/*
 * Runs a spoken conversation over a WebSocket to a voice proxy. After the upgrade the session is
 * configured, the speakerphone set and the microphone started; microphone chunks then go out as
 * events, while incoming frames are parsed and dispatched to the owner, the tool runner or the
 * reply buffer. Reply sound is collected, written to a WAV file and played whole, after which the
 * microphone is started afresh. Socket, upgrade, recording and speaking flags decide what may be
 * sent at any moment, and callbacks that can outlive the session hold a guarded pointer to it.
 */
#include "app/core/voice/realtime_voice_session.h"

#include "app/core/utils/async.h"
#include "app/core/utils/json_reader.h"
#include "app/core/voice/voice_client_events.h"
#include "app/core/voice/voice_pcm.h"
#include "app/core/voice/voice_proxy_url.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QWebSocket>

#include <stdexcept>

namespace zorva {

Q_LOGGING_CATEGORY(lcVoice, "zorva.voice")

namespace {

// A frame that cannot be handled; the reason names the fault, never the content.
struct BadFrame : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Decoding is strict, and the length test also turns away text without its padding: "QUI" has 3
// characters and is refused, "QUI=" has 4 and gives two bytes. Characters outside Latin-1 become
// question marks, which are not Base64 and are refused too.
QByteArray decodeBase64(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (text.size() % 4) != 0)
        throw BadFrame("bad Base64");
    return *decoded;
}

// Empty text counts as a call without arguments. Anything else must be a JSON object; an array or
// broken JSON throws, and `handleFunctionCall` turns the message into the tool's output.
QJsonObject parseArguments(const QString& text)
{
    if (text.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("arguments are not JSON: " + error.errorString().toStdString());
    if (!document.isObject())
        throw std::runtime_error("arguments are not a JSON object");
    return document.object();
}

QString errorOutput(const QString& description)
{
    OrderedJson error = OrderedJson::object();
    error.set(QStringLiteral("error"), description);
    return QString::fromUtf8(error.toJson());
}

}  // namespace

RealtimeVoiceSession::RealtimeVoiceSession(VoiceSessionConfig config, VoiceSessionOwner& owner,
                                           PcmMicrophone& microphone, ReplyPlayer& player, Clock& clock,
                                           PrivateTempFiles tempFiles, QObject* parent)
    : QObject(parent), config_(std::move(config)), owner_(owner), microphone_(microphone), player_(player),
      clock_(clock), tempFiles_(std::move(tempFiles))
{
    // The first reply comes after the user has spoken: long enough for the decoders to get ready.
    player_.prepare();
}

RealtimeVoiceSession::~RealtimeVoiceSession()
{
    stopRecording();
    closeSocket();
}

bool RealtimeVoiceSession::isOpen() const { return socket_ && upgraded_; }

void RealtimeVoiceSession::connectSession(const QString& accessToken)
{
    // Both early failures return before `closeSocket`, so a bad token or address leaves an
    // existing connection as it was.
    if (accessToken.isEmpty()) {
        owner_.failed(QStringLiteral("Not authenticated"));
        return;
    }
    QString urlError;
    const QUrl url = voiceProxyUrl(config_.baseUrl, accessToken, config_.billingSessionId, &urlError);
    if (!url.isValid()) {
        owner_.failed(urlError);
        return;
    }
    // Ends the previous connection and its timers first. The handlers below also compare their own
    // socket with `socket_`, so a late signal from a replaced socket cannot touch the new session.
    closeSocket();
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_ = socket;
    upgraded_ = false;
    reported_ = false;
    configured_ = false;
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingFrame));
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == socket_)
            onUpgraded();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& frame) {
        if (socket == socket_)
            onMessage(frame);
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [](const QByteArray& frame) {
        qCDebug(lcVoice).noquote() << "[Voice] dropped a binary frame of" << frame.size() << "bytes";
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket != socket_ || reported_)
            return;
        // An error and a disconnect can both arrive for one ending; this flag lets only the first
        // reach the owner.
        reported_ = true;
        if (!upgraded_) {
            failSocket(QStringLiteral("The voice proxy refused the connection"));
            return;
        }
        const int code = int(socket->closeCode());
        // Cleared before the owner is told, so `isOpen` is already false inside its callback and
        // nothing more is sent.
        upgraded_ = false;
        owner_.closed(code);
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError error) {
                if (socket != socket_ || reported_)
                    return;
                // A peer that hangs up after the upgrade ends the stream; that is a close.
                if (upgraded_ && error == QAbstractSocket::RemoteHostClosedError)
                    return;
                failSocket(socket->errorString());
            });
    // Covers a proxy that accepts the connection but never completes the upgrade, which by itself
    // might raise no signal.
    upgradeTimer_ = clock_.startTimer(kUpgradeTimeout, false, [this] {
        upgradeTimer_.reset();
        if (socket_ && !upgraded_)
            failSocket(QStringLiteral("The voice proxy did not answer"));
    });
    socket->open(url);
}

// Ends a connection that went wrong and tells the owner last, when the state is already settled.
// Query strings are cut from the text because the address is built from the access token and must
// not reach the log or the owner whole.
void RealtimeVoiceSession::failSocket(const QString& error)
{
    reported_ = true;
    upgraded_ = false;
    upgradeTimer_.reset();
    const QString text = stripQueryStrings(error);
    qCWarning(lcVoice).noquote() << "[Voice] socket failed:" << text;
    if (socket_) {
        // Disconnected before the abort, so the abort's own signals do not come back here.
        // Deletion is deferred because this can run inside one of the socket's signals.
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    stopRecording();
    owner_.failed(text);
}

void RealtimeVoiceSession::onUpgraded()
{
    upgradeTimer_.reset();
    upgraded_ = true;
    // Without delays everything happens within the connected signal, with no timer between the
    // steps.
    if (config_.configureDelay.count() == 0 && config_.recordDelay.count() == 0) {
        onChannelOpen();
        setSpeaker(true);
        startRecording();
        // When the microphone did not start, `startRecording` has already reported it, and the
        // session is not announced as opened.
        if (recording_)
            owner_.opened();
        return;
    }
    startTimer_ = clock_.startTimer(config_.configureDelay, false, [this] {
        onChannelOpen();
        setSpeaker(true);
        startTimer_ = clock_.startTimer(config_.recordDelay, false, [this] {
            startTimer_.reset();
            // A disconnect by the peer clears `upgraded_` but does not reset this timer, so the
            // microphone could otherwise start for a dead connection.
            if (!isOpen())
                return;
            startRecording();
            if (recording_)
                owner_.opened();
        });
    });
}

// Sends the configuration once per connection, ahead of any message that relies on it.
// `onPlaybackDone` also needs `configured_` before it restarts the microphone.
void RealtimeVoiceSession::onChannelOpen()
{
    if (configured_ || !isOpen())
        return;
    configured_ = true;
    sendEvent(voice_events::sessionUpdate(config_));
    // An opening message takes precedence: `respondFirst` is looked at only when there is none.
    if (config_.openingMessage)
        sendUserText(*config_.openingMessage);
    else if (config_.respondFirst)
        sendEvent(voice_events::responseCreate());
}

// Events for a closed or not yet upgraded socket are dropped silently, so a tool that finishes
// after the close needs no check of its own.
void RealtimeVoiceSession::sendEvent(const QByteArray& json)
{
    if (!isOpen())
        return;
    socket_->sendTextMessage(QString::fromUtf8(json));
}

void RealtimeVoiceSession::sendUserText(const QString& text, bool requestResponse)
{
    // The text goes first, so that the response asked for next can take it into account.
    sendEvent(voice_events::userText(text));
    if (requestResponse)
        sendEvent(voice_events::responseCreate());
}

void RealtimeVoiceSession::sendToolOutput(const QString& callId, const QString& output, bool requestResponse)
{
    sendEvent(voice_events::toolOutput(callId, output));
    if (requestResponse)
        sendEvent(voice_events::responseCreate());
}

// A missing or failing switch is only logged and never stops the session; `speakerOn_` holds what
// was asked for, not what the device did.
void RealtimeVoiceSession::setSpeaker(bool on)
{
    try {
        if (!config_.setSpeakerphone)
            throw std::runtime_error("no speakerphone switch on this platform");
        config_.setSpeakerphone(on);
    } catch (const std::exception& error) {
        qCDebug(lcVoice).noquote() << "[Voice] speakerphone switch ignored:" << error.what();
    }
    speakerOn_ = on;
}

// The microphone keeps running while muted; `onMicrophoneChunk` drops its chunks, so unmuting
// needs no restart.
void RealtimeVoiceSession::toggleMute()
{
    muted_ = !muted_;
    if (muted_)
        sendEvent(voice_events::clearInput());
}

void RealtimeVoiceSession::startRecording()
{
    QPointer<RealtimeVoiceSession> self(this);
    QString error;
    // The flag takes the result only after `start` returns, so on a fresh start a chunk delivered
    // from within that call is still dropped.
    recording_ = microphone_.start(
        [self](const QByteArray& chunk) {
            if (self)
                self->onMicrophoneChunk(chunk);
        },
        &error);
    if (!recording_) {
        qCWarning(lcVoice).noquote() << "[Voice] microphone failed:" << error;
        // Reported apart from a socket failure: the connection stays open and `resumeMicrophone`
        // can try again.
        owner_.microphoneFailed(error);
    }
}

void RealtimeVoiceSession::resumeMicrophone()
{
    if (isOpen())
        startRecording();
}

void RealtimeVoiceSession::stopRecording()
{
    if (!recording_)
        return;
    // Cleared before the microphone stops, so a last chunk delivered during the stop is not sent.
    recording_ = false;
    microphone_.stop();
}

void RealtimeVoiceSession::onMicrophoneChunk(const QByteArray& chunk)
{
    // With `speakingGate` set, sound picked up while a reply is arriving or playing is discarded,
    // not held for later.
    if (!recording_ || muted_ || !isOpen() || (config_.speakingGate && speaking_))
        return;
    sendEvent(voice_events::audioAppend(chunk));
}

void RealtimeVoiceSession::onMessage(const QString& frame)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(frame.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        qCDebug(lcVoice).noquote() << "[Voice] dropped a frame: not a JSON object";
        return;
    }
    // A fault in one frame costs only that frame; the connection and the frames after it go on.
    try {
        dispatch(document.object());
    } catch (const std::exception& error) {
        qCDebug(lcVoice).noquote() << "[Voice] dropped a frame:" << error.what();
    }
}

// Routes one event by its type; unknown types are ignored. The "ai:" and "user:" prefixes keep the
// ids of the two sides apart for the owner.
void RealtimeVoiceSession::dispatch(const QJsonObject& object)
{
    const JsonReader event(object, QStringLiteral("voice event"));
    const QString type = event.string(QStringLiteral("type"));

    if (type == QLatin1String("response.audio.delta")) {
        const QString delta = event.string(QStringLiteral("delta"));
        if (delta.isEmpty())
            return;
        // Decoding throws before anything is appended, so a bad piece leaves the buffer as it was.
        // Speaking begins here, with the first sound received, and not only when playback starts.
        replyAudio_.append(decodeBase64(delta));
        setSpeaking(true);
    } else if (type == QLatin1String("response.audio_transcript.delta")) {
        const QString delta = event.string(QStringLiteral("delta"));
        const QString itemId = event.string(QStringLiteral("item_id"));
        if (!delta.isEmpty())
            owner_.assistantTextDelta(delta, QStringLiteral("ai:") + itemId);
    } else if (type == QLatin1String("response.audio_transcript.done")) {
        const QString transcript = event.string(QStringLiteral("transcript"));
        const QString itemId = event.string(QStringLiteral("item_id"));
        if (!transcript.isEmpty())
            owner_.assistantTextDone(transcript, QStringLiteral("ai:") + itemId);
        // Remembered even when the transcript is empty, so that `response.done` can still name the
        // item.
        if (!itemId.isEmpty())
            lastAssistantItem_ = QStringLiteral("ai:") + itemId;
    } else if (type == QLatin1String("conversation.item.created")) {
        const JsonReader item(event.object(QStringLiteral("item")), QStringLiteral("voice item"));
        const QString role = item.string(QStringLiteral("role"));
        const QString id = item.string(QStringLiteral("id"));
        if (role == QLatin1String("user") && !id.isEmpty())
            owner_.userItemCreated(QStringLiteral("user:") + id);
    } else if (type == QLatin1String("conversation.item.deleted")) {
        const QString itemId = event.string(QStringLiteral("item_id"));
        if (!itemId.isEmpty())
            owner_.userItemDeleted(QStringLiteral("user:") + itemId);
    } else if (type == QLatin1String("conversation.item.input_audio_transcription.completed")) {
        const QString transcript = event.string(QStringLiteral("transcript"));
        const QString itemId = event.string(QStringLiteral("item_id"));
        const QString language = event.string(QStringLiteral("language"));
        if (!transcript.isEmpty())
            owner_.userTranscript(transcript, QStringLiteral("user:") + itemId, language);
    } else if (type == QLatin1String("response.audio.done")) {
        playBufferedAudio();
    } else if (type == QLatin1String("response.done")) {
        // Plays sound that no `response.audio.done` has played yet. Playing empties the buffer, so
        // a reply already started by that event is not played twice.
        if (config_.playOnResponseDone && !replyAudio_.isEmpty())
            playBufferedAudio();
        // Taken out, so a following response without a transcript does not report this one's item.
        const std::optional<QString> last = std::exchange(lastAssistantItem_, std::nullopt);
        owner_.responseFinished(last);
    } else if (type == QLatin1String("response.function_call_arguments.delta")) {
        // Read every field before changing anything, so a mistyped one drops the frame whole.
        const QString callId = event.string(QStringLiteral("call_id"));
        const QString name = event.string(QStringLiteral("name"));
        const QString delta = event.string(QStringLiteral("delta"));
        if (!config_.accumulateFunctionCalls)
            return;
        // The first non-empty id and name are kept, while the argument pieces are joined in order:
        // {"a": and then 1} give {"a":1}.
        if (pendingCall_.callId.isEmpty())
            pendingCall_.callId = callId;
        if (pendingCall_.name.isEmpty())
            pendingCall_.name = name;
        pendingCall_.arguments += delta;
    } else if (type == QLatin1String("response.function_call_arguments.done")) {
        const std::optional<QString> callId = event.optionalString(QStringLiteral("call_id"));
        const std::optional<QString> name = event.optionalString(QStringLiteral("name"));
        const std::optional<QString> arguments = event.optionalString(QStringLiteral("arguments"));
        // Emptied even when the event brings its own values, so nothing collected for this call
        // leaks into the next.
        PendingCall seen = std::exchange(pendingCall_, PendingCall{});
        QString argumentsText = arguments.value_or(seen.arguments);
        // In strict mode missing arguments become an empty object and the tool runs, but arguments
        // present as empty text stay empty and are answered with an error. Otherwise missing
        // arguments fall back to the collected pieces.
        const bool strict = config_.emptyArgumentsAreAnError && !config_.accumulateFunctionCalls;
        if (strict && !arguments)
            argumentsText = QStringLiteral("{}");
        startDetached(handleFunctionCall(callId.value_or(seen.callId), name.value_or(seen.name), argumentsText, strict),
                      QStringLiteral("[Voice] tool call"));
    }
}

// Takes its texts by value, because the coroutine can still be running after the frame that
// started it is gone.
QCoro::Task<> RealtimeVoiceSession::handleFunctionCall(QString callId, QString name, QString argumentsText,
                                                       bool emptyIsError)
{
    if (owner_.answersCallItself(callId, name, argumentsText))
        co_return;
    QPointer<RealtimeVoiceSession> self(this);
    QString output;
    try {
        if (emptyIsError && argumentsText.isEmpty())
            throw std::runtime_error("arguments are empty");
        const QJsonObject arguments = parseArguments(argumentsText);
        output = co_await owner_.runTool(name, arguments);
    } catch (const std::exception& error) {
        // A failure becomes the call's output, so the other side receives an error text instead of
        // waiting for a result.
        output = errorOutput(QString::fromStdString(error.what()));
    }
    // The session may have been destroyed while the tool ran; no member may be touched before this
    // check.
    if (!self)
        co_return;
    sendToolOutput(callId, output);
}

void RealtimeVoiceSession::playBufferedAudio()
{
    if (replyAudio_.isEmpty())
        return;
    // The buffer is emptied at once, so sound arriving during playback belongs to the next reply.
    const QByteArray pcm = amplifyPcm16(std::exchange(replyAudio_, QByteArray()), config_.gain);
    QString error;
    const QString path = tempFiles_.write(config_.replyFileName, buildWav(pcm), &error);
    if (path.isEmpty()) {
        // Goes through the normal end of playback, which clears the speaking state and brings the
        // microphone back.
        onPlaybackDone(error);
        return;
    }
    QPointer<RealtimeVoiceSession> self(this);
    setSpeaking(true);
    if (config_.stopCaptureWhileSpeaking)
        stopRecording();
    // Playing time from the byte count: at 48,000 bytes a second, 96,000 bytes last 2000 ms.
    // Widened first, since the multiplication by 1000 could overflow a 32-bit size after little
    // more than 2 MB.
    const auto duration = std::chrono::milliseconds(qint64(pcm.size()) * 1000 / kVoiceBytesPerSecond);
    // Without this limit, a player that never reports the end would leave the session speaking for
    // good. A configured `playbackLimit` replaces the computed time plus grace.
    playbackWatchdog_ = clock_.startTimer(config_.playbackLimit.value_or(duration + kPlaybackGrace), false, [this] {
        player_.stop();
        onPlaybackDone(QStringLiteral("the player did not report the end of the reply"));
    });
    player_.play(path, [self](const QString& playError) {
        if (self)
            self->onPlaybackDone(playError);
    });
}

void RealtimeVoiceSession::onPlaybackDone(const QString& error)
{
    // Whichever comes first, the player's report or the time limit, ends the wait.
    playbackWatchdog_.reset();
    if (!error.isEmpty())
        qCWarning(lcVoice).noquote() << config_.playbackLogTag + QStringLiteral(" playback error:")
                                     << stripQueryStrings(error);
    setSpeaking(false);
    if (isOpen() && configured_ && !muted_) {
        // Capture may have run on through the reply, so it is stopped before the new start; if it
        // was already stopped, this does nothing.
        stopRecording();
        startRecording();
    }
}

void RealtimeVoiceSession::setSpeaking(bool speaking)
{
    // Called for every piece of sound, but the owner hears only real changes.
    if (speaking_ == speaking)
        return;
    speaking_ = speaking;
    owner_.speakingChanged(speaking);
}

void RealtimeVoiceSession::cleanup()
{
    // Cleared first: the socket still counts as open until the last step, and a playback ending in
    // between must not restart the microphone.
    configured_ = false;
    replyAudio_.clear();
    owner_.releaseSubscriptions();
    stopRecording();
    owner_.releaseBilling();
    closeSocket();
}

void RealtimeVoiceSession::closeSocket()
{
    // Timers go even when there is no socket, so no delayed start can fire after a close.
    upgradeTimer_.reset();
    startTimer_.reset();
    upgraded_ = false;
    if (!socket_)
        return;
    // The session's own close is not news to the owner.
    socket_->disconnect(this);
    socket_->close();
    socket_->deleteLater();
    socket_ = nullptr;
}

// Gives compact JSON text for any value. A document holds only an object or an array, so other
// values take the detour through an array below.
QString toolOutputJson(const QJsonValue& value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // A bare value, wrapped so that it is written as JSON too.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the two brackets: [true] gives true, and a string keeps its quotes and escapes.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

}  // namespace zorva
