#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zorva {

// What the owner of a voice session (a screen, a dictation, the in-call assistant) answers and
// hears. Every call comes on the UI thread; the session lives no longer than its owner.
class VoiceSessionOwner {
public:
    virtual ~VoiceSessionOwner() = default;

    // The transcript sink. Keys are "ai:" + item id for the assistant, "user:" + item id for the user.
    virtual void assistantTextDelta(const QString& delta, const QString& key)
    {
        Q_UNUSED(delta)
        Q_UNUSED(key)
    }
    virtual void assistantTextDone(const QString& text, const QString& key)
    {
        Q_UNUSED(text)
        Q_UNUSED(key)
    }
    virtual void userItemCreated(const QString& key) { Q_UNUSED(key) }
    virtual void userItemDeleted(const QString& key) { Q_UNUSED(key) }
    // `language` is empty when the server named none; the owner then tells it from the text.
    virtual void userTranscript(const QString& text, const QString& key, const QString& language)
    {
        Q_UNUSED(text)
        Q_UNUSED(key)
        Q_UNUSED(language)
    }

    // A tool call the owner answers itself (or not at all): true keeps the session from answering;
    // the owner may send its own output later through RealtimeVoiceSession::sendToolOutput.
    virtual bool answersCallItself(const QString& callId, const QString& name, const QString& argumentsText)
    {
        Q_UNUSED(callId)
        Q_UNUSED(name)
        Q_UNUSED(argumentsText)
        return false;
    }
    // Runs a tool with its parsed arguments and answers its output (as a rule JSON text). An
    // exception is answered to the model as {"error": <what>}.
    virtual QCoro::Task<QString> runTool(const QString& name, const QJsonObject& arguments) = 0;

    // A response ended; `lastAssistantKey` is the key of its last final assistant transcript.
    virtual void responseFinished(const std::optional<QString>& lastAssistantKey) { Q_UNUSED(lastAssistantKey) }

    // The session's cleanup releases, in its order, what the owner holds for the session: first the
    // owner's own subscriptions, then (after the microphone) its billing.
    virtual void releaseSubscriptions() {}
    virtual void releaseBilling() {}

    // The socket is open, configured and the microphone streams.
    virtual void opened() {}
    // A reply started arriving or playing (true), or its playback ended (false).
    virtual void speakingChanged(bool speaking) { Q_UNUSED(speaking) }

    // The server ended the socket (`code` is its close code). Not called for the session's own
    // cleanup, nor after `failed` for the same socket.
    virtual void closed(int code) { Q_UNUSED(code) }
    // The session could not open or lost its socket through an error; the text carries no query
    // string. Also "Not authenticated" without an access token.
    virtual void failed(const QString& error) { Q_UNUSED(error) }
    // The microphone did not start (none, access declined, busy); the session is over, as with
    // `failed`, unless the owner carries on without voice.
    virtual void microphoneFailed(const QString& error) { failed(QStringLiteral("Microphone unavailable: ") + error); }
};

}  // namespace zorva
