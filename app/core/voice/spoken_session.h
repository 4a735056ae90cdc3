#pragma once

#include "app/core/voice/voice_audio_io.h"
#include "app/core/voice/voice_session_owner.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace zorva {

class RealtimeVoiceSession;

// One spoken session a page runs with the voice proxy: idle -> connecting -> listening <->
// speaking -> idle. A failed start goes back to idle with `startFailed`; a session that fails once
// open stops. What a session says, its tools and what stopping means belong to the subclass.
class SpokenSession : public QObject, public VoiceSessionOwner {
    Q_OBJECT
public:
    enum class Phase { idle, connecting, listening, speaking };

    Phase phase() const { return phase_; }
    bool isActive() const { return phase_ == Phase::listening || phase_ == Phase::speaking; }

    virtual void stop() = 0;
    // Releases the session and stops the player without telling anyone (the page is going).
    void release();

    void opened() override;
    void speakingChanged(bool speaking) override;
    void failed(const QString& error) override;

signals:
    void phaseChanged();
    // A start that failed, with the failure's text.
    void startFailed(const QString& error);

protected:
    using MicrophoneFactory = std::function<std::unique_ptr<PcmMicrophone>()>;
    using PlayerFactory = std::function<std::unique_ptr<ReplyPlayer>()>;

    // `failureLine` opens the warning logged when an open session fails ("[Notes] dictation
    // failed:"); without a factory, or when it makes none, the missing device stands in.
    SpokenSession(const QLoggingCategory& category, QString failureLine, const MicrophoneFactory& makeMicrophone,
                  const PlayerFactory& makePlayer, QObject* parent);
    ~SpokenSession() override;

    void setPhase(Phase phase);
    // The session goes after this event: the call may come from inside it.
    void dropSession();
    // A running session's end: the loudspeaker request off, then the session goes after this event.
    void endSession();

    std::unique_ptr<PcmMicrophone> microphone_;
    std::unique_ptr<ReplyPlayer> player_;
    std::unique_ptr<RealtimeVoiceSession> session_;
    Phase phase_ = Phase::idle;

private:
    const QLoggingCategory& category_;
    QString failureLine_;
};

}  // namespace zorva
