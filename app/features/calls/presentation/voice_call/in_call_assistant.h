#pragma once

#include "app/core/utils/ordered_json.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/voice/voice_session_owner.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorva {

class Clock;
class PcmMicrophone;
class RealtimeVoiceSession;
class ReplyPlayer;
class VoiceCallController;

// The voice assistant of a running call: while it runs, the user's call microphone is off and the
// user talks to the server's voice proxy instead, which can list conversations, search users and
// invite somebody into this call. Its speech is played on this device only. Half duplex: the
// capture stops while a reply plays.
//
// Stopping (by the user, a closed or failed socket, a failed start) puts the call microphone back
// as it was before the start: a user who had muted the call stays muted. UI thread only.
class InCallAssistant : public QObject, public VoiceSessionOwner {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kConnectWait{500};
    static constexpr std::chrono::milliseconds kConfigureWait{500};
    static constexpr std::chrono::milliseconds kRecordWait{300};
    static constexpr std::chrono::seconds kPlaybackLimit{30};
    static inline const QString kReplyFile = QStringLiteral("assistant_response.wav");

    // The capture the assistant asks for: 16-bit PCM at 24 kHz, mono, with gain control, echo
    // cancellation and noise suppression. A microphone without that processing takes the flags and
    // captures plain PCM.
    struct CaptureSettings {
        int sampleRate = 24000;
        int channels = 1;
        int bitRate = 128000;
        bool autoGain = true;
        bool echoCancel = true;
        bool noiseSuppress = true;
    };

    struct Services {
        Clock& clock;
        // The server's base URL now (the voice proxy lives there).
        std::function<QString()> baseUrl;
        std::function<QCoro::Task<std::optional<QString>>()> accessToken;
        // GET through the REST client: the path and one query parameter set (may be empty).
        std::function<QCoro::Task<QJsonValue>(QString path, QList<QPair<QString, QString>> query)> get;
        std::function<std::unique_ptr<PcmMicrophone>(const CaptureSettings&)> makeMicrophone;
        std::function<std::unique_ptr<ReplyPlayer>()> makePlayer;
        PrivateTempFiles tempFiles;
    };

    InCallAssistant(Services services, VoiceCallController& call, QObject* parent = nullptr);
    ~InCallAssistant() override;

    bool isActive() const { return active_; }
    bool isSpeaking() const { return speaking_; }
    RealtimeVoiceSession* session() const { return session_.get(); }

    QCoro::Task<> start();
    QCoro::Task<> stop();
    // At the screen's end or a switch of lines: no wait; the microphone is put back only when
    // `restoreMicrophone` (a new line keeps its own).
    void release(bool restoreMicrophone);

    // The instructions for the participants' names, in Russian for "ru" and English otherwise.
    static QString buildPrompt(const QStringList& participantNames, const QString& languageCode);
    // get_conversations, search_contacts and send_call_invite.
    static OrderedJson tools();

    QCoro::Task<QString> runTool(const QString& name, const QJsonObject& arguments) override;
    void speakingChanged(bool speaking) override;
    void closed(int code) override;
    void failed(const QString& error) override;

private:
    void dropSession();

    Services services_;
    VoiceCallController& call_;
    std::unique_ptr<PcmMicrophone> microphone_;
    std::unique_ptr<ReplyPlayer> player_;
    std::unique_ptr<RealtimeVoiceSession> session_;
    bool active_ = false;
    bool speaking_ = false;
    bool stopping_ = false;
    bool micWasOn_ = true;
};

}  // namespace zorva
