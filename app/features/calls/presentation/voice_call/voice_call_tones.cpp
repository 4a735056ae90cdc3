// The call screen's sounds and pictures: the ring-back loop of an outgoing call, the reconnect
// beep, and where the user's and the callee's avatars come from.

#include "app/core/platform/call_audio_channel.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/calls/presentation/voice_call/call_tone_player.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"

#include <QJsonObject>
#include <QPointer>

// The ring-back sound is compiled into this library: its resource is registered on first use.
static void registerCallTones() { Q_INIT_RESOURCE(call_tones); }

namespace zorva {

// Starts the loop: raises ringbackActive first, because scheduleRing returns at once without it,
// and then rings immediately. stopRingback ends it.
void VoiceCallController::startRingback()
{
    // The comma expression runs registerCallTones() while the static is initialised, so it happens
    // once per process. That function stands outside the namespace because Q_INIT_RESOURCE must
    // not be expanded inside one.
    static const bool registered = (registerCallTones(), true);
    Q_UNUSED(registered);
    state_.ringbackActive = true;
    scheduleRing();
}

// Plays one ring and arms a timer that calls this method again, so the loop keeps itself going
// until ringbackActive falls or the screen closes.
void VoiceCallController::scheduleRing()
{
    if (!state_.ringbackActive || closed_)
        return;
    // Not waited for: a slow player never delays the next ring.
    startDetached(playRingTone(kRingVolume), QStringLiteral("[VoiceCall]"));
    // The timer fires once, and each round arms the next. The flags are checked again on firing,
    // as either may have changed since it was armed.
    ringTimer_ = services_.clock.startTimer(kRingInterval, false, [this] {
        if (state_.ringbackActive && !closed_)
            scheduleRing();
    });
}

// May be called at any time, also when nothing rings: then it only resets fields that are already
// clear and touches neither the player nor the audio focus.
void VoiceCallController::stopRingback()
{
    // Must be read before the lines below clear the same fields, or a running tone would never be
    // stopped.
    const bool wasRunning = state_.ringbackActive || state_.ringing || ringTimer_;
    state_.ringbackActive = false;
    ringTimer_.reset();
    if (!wasRunning)
        return;
    // Both steps are detached because this method is not a coroutine and cannot wait for them.
    startDetached(stopRingTone(), QStringLiteral("[VoiceCall]"));
    startDetached(requestAudioFocus(), QStringLiteral("[VoiceCall]"));
    state_.ringing = false;
    // The state is cleared even on a closed screen; only the drawing is left out.
    if (!closed_)
        redraw();
}

// Has no wait inside and hands the sound to the player, if there is one. It is a task so that
// callers can either detach it or await it.
QCoro::Task<> VoiceCallController::playRingTone(double volume)
{
    try {
        if (ringPlayer_)
            ringPlayer_->play(kRingbackSound, volume);
    } catch (const std::exception&) {
        // No tone is worth an error in a call.
    }
    co_return;
}

QCoro::Task<> VoiceCallController::stopRingTone()
{
    try {
        if (ringPlayer_)
            ringPlayer_->stop();
    } catch (const std::exception&) {
    }
    co_return;
}

// Borrows the ring-back sound as a short beep at its own volume: silences what plays, starts the
// sound, and cuts it off after kReconnectBeep. The controller may be gone after the sleep, hence
// the guarded last stop.
QCoro::Task<> VoiceCallController::playReconnectBeep()
{
    QPointer<VoiceCallController> self(this);
    co_await stopRingTone();
    co_await playRingTone(kReconnectBeepVolume);
    co_await services_.clock.sleep(kReconnectBeep);
    if (self)
        co_await stopRingTone();
}

// Answers without waiting, from the first source that has something: the state, then the loaded
// profile, then the cached one. What is found is kept in the state for the next call.
std::optional<QString> VoiceCallController::myAvatarUrl()
{
    if (state_.myAvatarUrl)
        return state_.myAvatarUrl;
    // The outer optional says whether a source answered, the inner one whether the user has an
    // avatar. A loaded profile without an avatar is therefore an answer, and the cache is not
    // asked.
    std::optional<std::optional<QString>> found;
    try {
        if (services_.loadedProfileAvatar)
            found = services_.loadedProfileAvatar();
    } catch (const std::exception&) {
        // The cache is the next place to look.
    }
    if (!found) {
        try {
            if (services_.cachedProfileAvatar)
                found = services_.cachedProfileAvatar();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (!found)
        return std::nullopt;
    state_.myAvatarUrl = *found;
    return state_.myAvatarUrl;
}

// Goes to the network only when myAvatarUrl() finds nothing locally. An empty or missing URL from
// the fetch changes nothing.
QCoro::Task<> VoiceCallController::loadMyAvatar()
{
    if (myAvatarUrl() || !services_.fetchOwnAvatar)
        co_return;
    QPointer<VoiceCallController> self(this);
    try {
        const std::optional<QString> url = co_await services_.fetchOwnAvatar();
        if (self && !closed_ && url && !url->isEmpty()) {
            state_.myAvatarUrl = url;
            redraw();
        }
    } catch (const std::exception&) {
        // The initial stays.
    }
}

// Works in two stages: without a callee id it looks the conversation up, which may give the avatar
// directly or just the id; then it fetches the avatar by id. A failed lookup is logged and does
// not stop the second stage if an id is known.
QCoro::Task<> VoiceCallController::loadCalleeAvatar()
{
    QPointer<VoiceCallController> self(this);
    std::optional<QString> calleeId = params_.calleeId;
    if ((!calleeId || calleeId->isEmpty()) && params_.convId && services_.conversations) {
        const QString convId = *params_.convId;
        try {
            std::optional<QString> ownId;
            if (services_.ownUserId)
                ownId = co_await services_.ownUserId();
            if (!self)
                co_return;
            const QJsonArray list = co_await services_.conversations();
            if (!self)
                co_return;
            for (const QJsonValue& value : list) {
                const QJsonObject conversation = value.toObject();
                if (conversation.value(QStringLiteral("id")).toString() != convId)
                    continue;
                const QJsonValue other = conversation.value(QStringLiteral("otherUserId"));
                // The conversation's own otherUserId wins; the participant list is only the
                // fallback.
                if (other.isString() && !other.toString().isEmpty()) {
                    calleeId = other.toString();
                } else if (ownId) {
                    // Takes the first participant who is not the user: with ids u1 and u2 and own
                    // id u1, the callee is u2. Without the own id there is no telling them apart,
                    // so this branch is skipped.
                    calleeId.reset();
                    for (const QJsonValue& id : conversation.value(QStringLiteral("participantIds")).toArray())
                        if (id.isString() && id.toString() != *ownId) {
                            calleeId = id.toString();
                            break;
                        }
                }
                const QJsonValue avatar = conversation.value(QStringLiteral("otherUserAvatar"));
                if (avatar.isString() && !avatar.toString().isEmpty() && !closed_) {
                    state_.calleeAvatarUrl = avatar.toString();
                    redraw();
                    co_return;
                }
                break;
            }
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            qCWarning(lcVoiceCall).noquote()
                << "[VoiceCall] Error getting conversation: " + redactText(QString::fromUtf8(e.what()));
        }
    }
    if (!calleeId || calleeId->isEmpty() || !services_.fetchAvatar)
        co_return;
    const QString id = *calleeId;
    try {
        const std::optional<QString> url = co_await services_.fetchAvatar(id);
        if (self && !closed_ && url && !url->isEmpty()) {
            state_.calleeAvatarUrl = url;
            // Also stored under the callee's id, so the per-participant map holds the same
            // picture.
            state_.participantAvatars.insert(id, *url);
            redraw();
        }
    } catch (const std::exception& e) {
        if (self)
            qCWarning(lcVoiceCall).noquote()
                << "[VoiceCall] Error loading callee avatar: " + redactText(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> VoiceCallController::requestAudioFocus()
{
    if (!services_.audio)
        co_return;
    try {
        co_await services_.audio->requestAudioFocus();
    } catch (const std::exception&) {
        // No native audio session on the desktop.
    }
}

}  // namespace zorva
