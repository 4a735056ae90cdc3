/*
 * Turns the callbacks of a voice session into phases, and owns the session with its microphone and
 * player. opened and speakingChanged move the phase on; failed undoes a start, or hands an open
 * session to the subclass's stop. phase_ decides what a callback may do, so one that comes while
 * idle changes no phase.
 */
#include "app/core/voice/spoken_session.h"

#include "app/core/voice/realtime_voice_session.h"

namespace zorva {

SpokenSession::SpokenSession(const QLoggingCategory& category, QString failureLine,
                             const MicrophoneFactory& makeMicrophone, const PlayerFactory& makePlayer, QObject* parent)
    : QObject(parent), category_(category), failureLine_(std::move(failureLine))
{
    microphone_ = makeMicrophone ? makeMicrophone() : nullptr;
    if (!microphone_)
        microphone_ = std::make_unique<MissingMicrophone>();
    player_ = makePlayer ? makePlayer() : nullptr;
    if (!player_)
        player_ = std::make_unique<MissingPlayer>();
}

SpokenSession::~SpokenSession() = default;

void SpokenSession::release()
{
    // reset destroys the session at once, unlike dropSession, so release must not be called from
    // inside one of the session's own callbacks.
    if (session_) {
        session_->cleanup();
        session_.reset();
    }
    if (player_)
        player_->stop();
    phase_ = Phase::idle;
}

void SpokenSession::setPhase(Phase phase)
{
    if (phase_ == phase)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void SpokenSession::opened()
{
    // A reply may have begun while connecting, when speakingChanged is ignored, so the session
    // itself is asked.
    if (phase_ == Phase::connecting)
        setPhase(session_ && session_->isSpeaking() ? Phase::speaking : Phase::listening);
}

void SpokenSession::speakingChanged(bool speaking)
{
    if (isActive())
        setPhase(speaking ? Phase::speaking : Phase::listening);
}

void SpokenSession::failed(const QString& error)
{
    if (phase_ == Phase::connecting) {
        // Session and phase are cleared before the signal, so a slot that starts again finds no
        // leftover session.
        dropSession();
        setPhase(Phase::idle);
        emit startFailed(error);
        return;
    }
    qCWarning(category_).noquote() << failureLine_ << error;
    if (isActive())
        stop();
}

void SpokenSession::dropSession()
{
    if (!session_)
        return;
    session_->cleanup();
    session_.release()->deleteLater();
}

void SpokenSession::endSession()
{
    if (!session_)
        return;
    RealtimeVoiceSession* session = session_.get();
    session->cleanup();
    session->setSpeaker(false);
    session_.release()->deleteLater();
}

}  // namespace zorva
