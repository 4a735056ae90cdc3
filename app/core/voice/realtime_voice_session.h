#pragma once

#include "app/core/utils/clock.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/voice/voice_audio_io.h"
#include "app/core/voice/voice_session_config.h"
#include "app/core/voice/voice_session_owner.h"

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QWebSocket;

namespace zorva {

// The client side of the server's realtime voice proxy: one WebSocket carrying JSON events in the
// OpenAI Realtime format, microphone PCM going up, reply speech, transcripts and tool calls coming
// down. Every voice feature is a VoiceSessionConfig of this one class.
//
// Guarantees:
// - UI thread only; socket frames, microphone chunks, player completions and timers are handled
//   one at a time, frames in arrival order. Tool calls run detached; later frames are handled
//   while a tool runs.
// - The configuration is sent once per socket, right after the upgrade, before any audio.
// - From the first reply fragment until its playback ends, microphone audio is dropped, never
//   queued (with the speaking gate on). A reply that cannot be written or played clears the gate
//   and restarts the capture just as a finished one does, so the session never stays deaf; so
//   does one whose end the player never reports (kPlaybackGrace).
// - A frame that is not JSON, not an object, has a field of the wrong kind or bad Base64, or is
//   binary, is dropped alone. Unknown types, the server's "error" included, change nothing.
// - The socket's address (it carries the access token) is never logged; errors handed out or
//   logged have their query strings removed.
// - An upgrade without an answer fails through the owner's failed handler after kUpgradeTimeout.
// - No reconnection of its own: the owner decides.
class RealtimeVoiceSession : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kUpgradeTimeout{15};
    // The largest frame accepted from the proxy; a reply is sent in many deltas.
    static constexpr qint64 kMaxIncomingFrame = 16 * 1024 * 1024;
    // A player that never reports the end of a reply (a lost output device) would keep the
    // microphone gate shut: the reply counts as played this long after its own duration.
    static constexpr std::chrono::seconds kPlaybackGrace{5};

    RealtimeVoiceSession(VoiceSessionConfig config, VoiceSessionOwner& owner, PcmMicrophone& microphone,
                         ReplyPlayer& player, Clock& clock, PrivateTempFiles tempFiles, QObject* parent = nullptr);
    ~RealtimeVoiceSession() override;

    // Opens the socket with `accessToken`; an empty token fails with "Not authenticated". Once the
    // upgrade is answered: the configuration, the speakerphone on, the microphone.
    void connectSession(const QString& accessToken);
    // Sends one JSON event as a text frame; without an open socket the event is dropped.
    void sendEvent(const QByteArray& json);
    // A user text item, followed by a response request when `requestResponse`.
    void sendUserText(const QString& text, bool requestResponse = true);
    // A tool's output for `callId`, followed by a response request when `requestResponse`.
    void sendToolOutput(const QString& callId, const QString& output, bool requestResponse = true);

    // Stops the microphone while the owner waits for the user (a call to confirm), and starts it
    // again; resuming does nothing without an open socket.
    void pauseMicrophone() { stopRecording(); }
    void resumeMicrophone();

    void setSpeaker(bool on);
    void toggleSpeaker() { setSpeaker(!speakerOn_); }
    // Muting sends input_audio_buffer.clear; unmuting sends nothing.
    void toggleMute();

    // Releases the session: configured flag, reply buffer, the owner's subscriptions, microphone,
    // the owner's billing, the socket. Leaves the player and the speaking, muted and speaker flags.
    void cleanup();

    bool isOpen() const;
    bool isConfigured() const { return configured_; }
    bool isSpeaking() const { return speaking_; }
    bool isMuted() const { return muted_; }
    bool isSpeakerOn() const { return speakerOn_; }
    qsizetype bufferedReplyBytes() const { return replyAudio_.size(); }
    const VoiceSessionConfig& config() const { return config_; }

private:
    struct PendingCall {
        QString callId;
        QString name;
        QString arguments;
    };

    void onUpgraded();
    void onChannelOpen();
    void startRecording();
    void stopRecording();
    void onMicrophoneChunk(const QByteArray& chunk);
    void onMessage(const QString& frame);
    void dispatch(const QJsonObject& event);
    // `emptyIsError`: an empty arguments text is answered with an error rather than run with {}.
    QCoro::Task<> handleFunctionCall(QString callId, QString name, QString argumentsText, bool emptyIsError);
    void playBufferedAudio();
    // The end of a reply's playback, `error` empty when it completed.
    void onPlaybackDone(const QString& error);
    void failSocket(const QString& error);
    void setSpeaking(bool speaking);
    void closeSocket();

    VoiceSessionConfig config_;
    VoiceSessionOwner& owner_;
    PcmMicrophone& microphone_;
    ReplyPlayer& player_;
    Clock& clock_;
    PrivateTempFiles tempFiles_;

    QPointer<QWebSocket> socket_;
    bool upgraded_ = false;
    bool reported_ = false;  // closed or failed already told for this socket
    std::unique_ptr<ClockTimer> upgradeTimer_;
    std::unique_ptr<ClockTimer> playbackWatchdog_;
    std::unique_ptr<ClockTimer> startTimer_;
    bool configured_ = false;
    QByteArray replyAudio_;
    PendingCall pendingCall_;
    std::optional<QString> lastAssistantItem_;
    bool speaking_ = false;
    bool muted_ = false;
    bool speakerOn_ = false;
    bool recording_ = false;
};

// A server's answer as a tool's output: its compact JSON text (a bare value as JSON too).
QString toolOutputJson(const QJsonValue& value);

}  // namespace zorva
