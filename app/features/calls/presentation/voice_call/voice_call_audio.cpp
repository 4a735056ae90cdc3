// The call screen's audio routing: the mute switch, the output choice applied again while the
// platform's routing settles, the return to the foreground, route events, and the native audio
// session's interruptions. On the desktop the native session does not exist: every channel call
// fails and is ignored, and the routing reduces to the shown choice and the room client's own
// loudspeaker switch.

#include "app/core/media_room/room_client.h"
#include "app/core/platform/call_audio_channel.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

namespace zorva {

// The room switches first and the shown state follows its success; without a room only the state
// changes.
QCoro::Task<> VoiceCallController::toggleMute()
{
    // The controller may be destroyed while a coroutine is suspended. The pointer turns null then,
    // so it is tested after an await before any member is touched.
    QPointer<VoiceCallController> self(this);
    const bool muted = !state_.isMuted;
    if (std::shared_ptr<Room> room = state_.room) {
        try {
            co_await room->setMicrophoneEnabled(!muted);
        } catch (const RoomException& e) {
            // The shown state stays what the microphone is.
            if (self) {
                logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] microphone switch failed"), e);
                if (e.kind() == RoomError::MicrophoneMissing && !closed_)
                    noticeMicrophone(ui_.texts().voiceMicrophoneMissing(), CallSnackKind::Error);
            }
            co_return;
        } catch (const std::exception& e) {
            if (self)
                logHandled(lcVoiceCall, QStringLiteral("[VoiceCall] microphone switch failed"), e);
            co_return;
        }
    }
    if (!self || closed_)
        co_return;
    state_.isMuted = muted;
    redraw();
}

// Starts from the two default outputs and replaces them when the platform gives a list. A failed
// call or an absent list keeps the defaults. An entry without a type is keyed by its id.
QCoro::Task<std::vector<VoiceCallController::AudioOutputChoice>> VoiceCallController::audioOutputChoices()
{
    std::vector<AudioOutputChoice> choices{{QStringLiteral("earpiece"), {}}, {QStringLiteral("speaker"), {}}};
    if (!services_.audio)
        co_return choices;
    try {
        const std::optional<std::vector<AudioOutputEntry>> listed = co_await services_.audio->getAudioOutputs();
        if (listed) {
            choices.clear();
            for (const AudioOutputEntry& entry : *listed)
                choices.push_back({!entry.type.isEmpty() ? entry.type : entry.id, entry.name});
        }
    } catch (const std::exception&) {
        // The two default outputs stay.
    }
    co_return choices;
}

// The output is taken by value so that the coroutine owns it through its waits; a reference could
// dangle.
QCoro::Task<> VoiceCallController::setAudioOutput(QString output)
{
    QPointer<VoiceCallController> self(this);
    state_.audioOutput = output;
    redraw();
    co_await applyAudioOutput(output);
    // The platform may move the route back while it settles: apply the choice again, unless
    // another output has been chosen meanwhile.
    for (const auto wait : kOutputReapplyWaits) {
        if (!self)
            co_return;
        co_await services_.clock.sleep(wait);
        // The state is the signal to stop: a newer choice has overwritten audioOutput, and going
        // on would undo it.
        if (!self || closed_ || state_.audioOutput != output)
            co_return;
        co_await applyAudioOutput(output);
    }
}

QCoro::Task<> VoiceCallController::applyAudioOutput(QString output)
{
    QPointer<VoiceCallController> self(this);
    // Any output other than "speaker" turns the loudspeaker off, "bluetooth" included.
    co_await setSpeakerphone(output == QLatin1String("speaker"));
    if (self)
        co_await setAudioOutputOnChannel(output);
}

QCoro::Task<> VoiceCallController::forceEarpiece()
{
    QPointer<VoiceCallController> self(this);
    for (const auto wait : kEarpieceWaits) {
        co_await services_.clock.sleep(wait);
        if (!self || closed_)
            co_return;
        // Skips this round instead of ending, so a return to the earpiece before the last wait is
        // still applied.
        if (state_.audioOutput != QLatin1String("earpiece"))
            continue;
        co_await setSpeakerphone(false);
        if (!self)
            co_return;
        co_await setAudioOutputOnChannel(QStringLiteral("earpiece"));
    }
}

QCoro::Task<> VoiceCallController::reactivateAudio()
{
    QPointer<VoiceCallController> self(this);
    co_await requestAudioFocus();
    // A muted call keeps its microphone off when the audio comes back.
    if (self && !state_.isMuted)
        co_await setMicrophone(true);
    if (!self)
        co_return;
    // Stays empty without a native channel or when the call fails; the shown output is then
    // applied again below.
    std::optional<QString> route;
    if (services_.audio) {
        try {
            route = co_await services_.audio->getCurrentAudioRoute();
        } catch (const std::exception&) {
        }
        if (!self)
            co_return;
    }
    // The platform already plays through these, so the state follows it and no route is set.
    if (route && (*route == QLatin1String("headphones") || *route == QLatin1String("bluetooth"))) {
        if (!closed_ && *route != state_.audioOutput) {
            state_.audioOutput = *route;
            redraw();
        }
        co_return;
    }
    if (state_.audioOutput == QLatin1String("earpiece"))
        startDetached(forceEarpiece(), QStringLiteral("[VoiceCall]"));
    else
        co_await setAudioOutput(state_.audioOutput);
}

void VoiceCallController::onAudioRouteEvent(const QVariant& event)
{
    const std::optional<QString> output = CallAudioChannel::mapAudioRouteEvent(event);
    // Only the shown choice follows the platform: nothing is applied here.
    if (!closed_ && output && *output != state_.audioOutput) {
        state_.audioOutput = *output;
        redraw();
    }
}

// The beeps run detached and the handler returns at once, while a resume is awaited to its end.
// Other methods are ignored.
QCoro::Task<> VoiceCallController::onNativeAudioEvent(QString method, QVariant)
{
    if (method == QLatin1String(CallAudioChannel::kAudioInterrupted))
        startDetached(playInterruptionBeeps(), QStringLiteral("[VoiceCall]"));
    else if (method == QLatin1String(CallAudioChannel::kAudioResumed))
        co_await restoreAudioAfterInterruption();
}

QCoro::Task<> VoiceCallController::playInterruptionBeeps()
{
    QPointer<VoiceCallController> self(this);
    for (int beep = 0; beep < 3; ++beep) {
        if (!self || closed_)
            co_return;
        co_await playRingTone(kInterruptionBeepVolume);
        co_await services_.clock.sleep(kInterruptionBeep);
        // closed_ is deliberately absent from this test: a tone that has started is stopped even
        // if the call closed while it sounded.
        if (!self)
            co_return;
        co_await stopRingTone();
        // No pause follows the third beep.
        if (beep < 2)
            co_await services_.clock.sleep(kInterruptionPause);
    }
}

// A failure is dropped, since the shown choice does not depend on the channel. No member is
// touched after the await, so no guard pointer is needed.
QCoro::Task<> VoiceCallController::setAudioOutputOnChannel(QString output)
{
    if (!services_.audio)
        co_return;
    try {
        co_await services_.audio->setAudioOutput(output);
    } catch (const std::exception&) {
    }
}

QCoro::Task<> VoiceCallController::setSpeakerphone(bool on)
{
    try {
        co_await services_.rooms.setSpeakerphoneOn(on);
    } catch (const std::exception&) {
    }
}

// For callers that restore audio: without a room it does nothing, and a failed switch is dropped
// without a message, unlike in toggleMute.
QCoro::Task<> VoiceCallController::setMicrophone(bool enabled)
{
    std::shared_ptr<Room> room = state_.room;
    if (!room)
        co_return;
    try {
        co_await room->setMicrophoneEnabled(enabled);
    } catch (const std::exception&) {
    }
}

}  // namespace zorva
